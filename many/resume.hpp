#pragma once

// --resume-failed: which directories of a batch an earlier job log of it shows as done,
// as GNU parallel reads its job log: a directory is done when its last row (by its
// number) has exit status 0 and no signal.

#include <string>
#include <vector>

#include "many/batch.hpp"

namespace fluxcombiner::many {

// For each directory of `batch` (by its number), whether the job log `joblog` shows it
// done. A job log that does not exist shows none done. Throws Refusal when it cannot be
// read, is not a job log of this program, or a row names another directory under the
// same number (the list is not the one of that batch). `complete` is set to the length of
// its whole lines: a last row cut short (the batch ended while writing it) shows nothing
// done, and is to be cut off before rows are added.
std::vector<bool> done_in_joblog(const std::string& joblog, const Batch& batch,
                                 std::size_t& complete);

}  // namespace fluxcombiner::many
