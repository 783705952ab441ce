#pragma once

// The module's access to record_io: its channels are process-wide state, and a failure
// is raised in Python as failure.hpp says.

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "record_io/io_failure.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::python {

// Held by whoever uses the channels: one caller at a time, whatever thread it is on.
std::mutex& channel_mutex();

// Runs `work`, which uses the channel table it is handed and must not touch Python objects,
// without the GIL and under the channel lock (taken after the GIL is let go, so that the
// two cannot deadlock). The table is the call's own and releases its channels when it
// goes; a failure is raised as fluxcombiner.Error whose text is the diagnostic the tool
// prints after "fluxcombiner: ".
template <class Work>
auto on_channels(Work&& work) {
  std::string failure;
  {
    pybind11::gil_scoped_release no_gil;
    std::lock_guard lock(channel_mutex());
    try {
      const auto channels = std::make_unique<ChannelTable>();
      return work(*channels);
    } catch (const IoFailure& caught) {
      failure.assign(caught.message());
    }
  }
  raise_failure(failure);
}

}  // namespace fluxcombiner::python
