#pragma once

// A batch on this machine: the directories run on a pool of threads, each taking the
// next group of directories in their order and running them one after another.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "many/batch.hpp"
#include "many/directory_run.hpp"
#include "many/interrupts.hpp"
#include "many/progress.hpp"

namespace fluxcombiner::many {

struct LocalSettings {
  unsigned jobs = 1;       // runs at once
  unsigned per_job = 1;    // directories a thread takes at a time
  int joblog = -1;         // the job log, open for writing (-1: none)
  int log_directory = -1;  // the log directory, open (-1: no logs)
  // A file in the log directory whose existence stops the start of new runs, as an
  // interrupt does (for a job of a batch over hosts); empty: none.
  std::string stop_file;
  // Called for each run that ends, from the thread that ran it (and may be empty).
  std::function<void(const Directory&, const RunRecord&)> run_ended;
};

// What became of each directory: a record, or nothing when it was not run.
using Outcomes = std::vector<std::optional<RunRecord>>;

struct LocalEnd {
  Outcomes outcomes;
  // Threads of runs left by a second interrupt are still going on (waiting on a FIFO,
  // say): the process must end without waiting for them (std::_Exit).
  bool runs_left = false;
};

// Runs the batch. The first interrupt stops the start of new runs; the second stops the
// runs under way (runner.stop_runs()); a third leaves whatever still goes on.
LocalEnd run_local_batch(const Batch& batch, DirectoryRunner& runner, const LocalSettings& settings,
                         InterruptWatch& watch, ProgressDisplay& progress);

// The first line of a job log, and the row of one run in it (in GNU parallel's form).
extern const char* const joblog_header;
std::string joblog_row(std::size_t number, const std::string& host, const RunRecord& record,
                       const std::string& command);

}  // namespace fluxcombiner::many
