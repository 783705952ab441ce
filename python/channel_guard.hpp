#pragma once

// The module's access to record_io: its channels are process-wide state, and a failure
// is raised in Python as failure.hpp says.

#include <pybind11/pybind11.h>

#include <mutex>
#include <string>
#include <string_view>

#include "failure.hpp"
#include "record_io/io_failure.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::python {

// Held by whoever uses the channels: one caller at a time, whatever thread it is on.
std::mutex& channel_mutex();

// Runs `work`, which uses channels and must not touch Python objects, without the GIL and
// under the channel lock (taken after the GIL is let go, so that the two cannot deadlock).
// A failure resets every channel, so that the next call starts clean, and is raised
// (raise_failure) with the diagnostic the tool prints after "fluxcombiner: ".
template <class Work>
auto on_channels(Work&& work) {
  std::string failure;
  {
    pybind11::gil_scoped_release no_gil;
    std::lock_guard lock(channel_mutex());
    try {
      return work();
    } catch (const IoFailure& caught) {
      release_all_channels();
      failure.assign(caught.message());
    } catch (...) {
      release_all_channels();
      throw;
    }
  }
  raise_failure(failure);
}

}  // namespace fluxcombiner::python
