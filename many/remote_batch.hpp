#pragma once

// A batch spread over the hosts of an SSH login file. The directories are cut into groups
// of consecutive ones, each written as a list file in the batch's log directory (on a file
// system the hosts share), so that no command line holds a name. Each host runs one group
// at a time: this program again there (--run-group), over the group's list on threads of
// its own, in process, writing each run's logs into the log directory and a job-log row
// per directory on its standard output. A host that fails before it starts its group is
// dropped and the group goes to the others.

#include <string>

#include "many/batch.hpp"
#include "many/interrupts.hpp"
#include "many/local_batch.hpp"
#include "many/progress.hpp"

namespace fluxcombiner::many {

struct RemoteSettings {
  std::string sshloginfile;
  std::string program;  // FLUXCOMBINER, or empty
  int jobs = 0;         // runs at once on each host (0: as the login file says, or its processors)
  int per_job = 0;      // directories in a group (0: chosen from the number of directories)
  int joblog = -1;      // the job log, open for writing: a row per directory is added
  bool logs_kept = false;  // the log directory holds an earlier batch's logs (resumed)
};

// Runs the batch over the hosts; `not_run_reason` is set to why directories without an
// outcome were not run, and `unflushed` to whether a group could not flush its results to
// the disk (its message shown).
Outcomes run_remote_batch(const Batch& batch, const RemoteSettings& settings, InterruptWatch& watch,
                          ProgressDisplay& progress, std::string& not_run_reason, bool& unflushed);

}  // namespace fluxcombiner::many
