#pragma once

// The module's access to record_io: each call reads or writes through a channel table of
// its own, so that calls in different threads run at once, with no lock between them.

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "failure.hpp"
#include "record_io/io_failure.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::python {

// The calling thread's channel table, on the process's working directory: made at its
// first use and kept for the thread's life (a table holds about 450 KiB of buffers, which
// a call should not have to allocate and fault in again). Released after every use.
ChannelTable& thread_channels();

// Runs `work`, which is handed the thread's channel table and must not touch Python
// objects, without the GIL. A failure releases the table's channels, so that the next
// call starts clean, and is raised (raise_failure) with the diagnostic the tool prints
// after "fluxcombiner: ".
template <class Work>
auto on_channels(Work&& work) {
  std::optional<IoFailure> failure;
  {
    pybind11::gil_scoped_release no_gil;
    ChannelTable& channels = thread_channels();
    try {
      return work(channels);
    } catch (const IoFailure& caught) {
      channels.release_all_channels();
      failure.emplace(caught);
    } catch (...) {
      channels.release_all_channels();
      throw;
    }
  }
  raise_failure(*failure);
}

}  // namespace fluxcombiner::python
