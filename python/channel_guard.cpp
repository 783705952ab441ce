#include "channel_guard.hpp"

namespace fluxcombiner::python {

std::mutex& channel_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace fluxcombiner::python
