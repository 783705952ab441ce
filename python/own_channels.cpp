#include "own_channels.hpp"

namespace fluxcombiner::python {

ChannelTable& thread_channels() {
  thread_local const std::unique_ptr<ChannelTable> channels = std::make_unique<ChannelTable>();
  return *channels;
}

}  // namespace fluxcombiner::python
