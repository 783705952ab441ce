#pragma once

// A batch spread over the hosts of an SSH login file by GNU parallel: each of parallel's
// jobs runs this program again on its host (--run-group), over a group of directories
// one after another, writing each run's logs into the batch's log directory (on a file
// system the hosts share), and one byte on its standard output per directory done.

#include <string>

#include "many/batch.hpp"
#include "many/interrupts.hpp"
#include "many/local_batch.hpp"
#include "many/progress.hpp"

namespace fluxcombiner::many {

struct RemoteSettings {
  std::string sshloginfile;
  std::string program;  // FLUXCOMBINER, or empty
  int jobs = 0;         // 0: as the login file says
  int per_job = 0;      // 0: chosen from the number of directories
};

// Runs the batch through parallel; `not_run_reason` is set to why directories without an
// outcome were not run.
Outcomes run_remote_batch(const Batch& batch, const RemoteSettings& settings, InterruptWatch& watch,
                          ProgressDisplay& progress, std::string& not_run_reason);

// One job of such a batch: operands are pairs of a directory (absolute) and the base name
// of its logs in `log_root`. Returns its exit status.
int run_group(const std::string& log_root, const std::string& tool,
              const std::vector<std::string>& operands);

}  // namespace fluxcombiner::many
