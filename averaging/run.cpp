#include "averaging/run.hpp"

#include <csignal>

#include "averaging/run_plan.hpp"
#include "record_io/record_io.hpp"
#include "record_io/replacement_file.hpp"

namespace fluxcombiner {
namespace {

// The tool's one run: its table and its plan in static storage, which the loader hands
// over as zeros, so that start-up touches only the pages a run uses. A later run (the fuzz
// target makes many) zero-fills the store at its start.
ChannelTable channels;
RunPlan plan{RunPlan::InStaticStorage{}};

}  // namespace

int run_fluxcombiner() noexcept {
  // A closed pipe on standard output and a file-size limit are write failures like any
  // other, reported with their diagnostic (and a file being written left whole), rather
  // than a silent end by SIGPIPE or SIGXFSZ.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A run ended by any other signal (scancel's SIGTERM, an interrupt, a closed terminal,
  // the CPU-time limit's SIGXCPU, ...) removes the new file it was writing, so that the
  // file it was to replace stays as it was, and then ends as the signal ends a program. A
  // signal ignored when the run starts (nohup, a background job) stays ignored.
  ReplacementFile::remove_partials_on_ending_signals();
  try {
    plan_run(channels, plan);
    write_run(channels, plan);
    channels.stop_run();
    return 0;
  } catch (const IoFailure& failure) {
    return end_run_on_failure(channels, failure, control_hint(plan.control_shape));
  }
}

}  // namespace fluxcombiner
