#pragma once

// One group of a batch over hosts, on the host it was sent to (--run-group): the
// directories of a list file, run in process on `jobs` threads, their logs written into
// the batch's log directory. It writes "S" and a line end before its first run, then a
// job-log row for each directory done (the host left empty), on standard output. Standard
// input comes from the batch: when it ends (the batch stops the group, or the connection
// is lost) the group is stopped as by two interrupts, so that nothing of it goes on once
// the batch has ended.

#include <string>
#include <vector>

#include "many/batch.hpp"

namespace fluxcombiner::many {

// The name of the file in the log directory that stops the start of new runs.
inline constexpr const char* group_stop_file = ".stop";

// A group's list: for each directory its number, absolute path and log name, each ended
// by a NUL byte. (The rows it writes name the directory by its path.)
std::string group_list(const std::vector<Directory>& directories, std::size_t first,
                       std::size_t end);

// Runs the group of the list `list` with logs in `log_root`. Returns its exit status.
int run_group(const std::string& log_root, const std::string& list, unsigned jobs,
              const std::string& tool);

}  // namespace fluxcombiner::many
