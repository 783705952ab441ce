#pragma once

// Runs of the tool in this process: each directory planned and written by the tool's own
// code, with standard output kept in memory, exactly as a separate run of the tool there.

#include <memory>

#include "many/directory_run.hpp"

namespace fluxcombiner::many {

// `slots` runs at once. A second interrupt (stop_runs) lets the runs that are writing
// their result finish; a run still reading when it comes writes nothing and returns
// `abandoned`, or never returns when it waits on a FIFO: the batch does not wait for it.
std::unique_ptr<DirectoryRunner> make_in_process_runner(unsigned slots);

}  // namespace fluxcombiner::many
