#include "averaging/run.hpp"

#include <signal.h>

#include <csignal>

#include "averaging/run_plan.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {
namespace {

// The tool's one run: its table and its plan in static storage, which the loader hands
// over as zeros, so that start-up touches only the pages a run uses. A later run (the fuzz
// target makes many) zero-fills the store at its start.
ChannelTable channels;
RunPlan plan{RunPlan::InStaticStorage{}};

// A run ended by SIGTERM, SIGINT or SIGHUP (scancel, an interrupt, a closed terminal)
// removes the new file it was writing, so that the file it was to replace stays as it
// was, and then ends as the signal ends a program: the handler gives the signal its
// default action back and sends it again. Only async-signal-safe calls are made here.
extern "C" void end_on_signal(int signal_number) {
  channels.remove_partial_files_on_signal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // delivered once the handler returns
}

constexpr int ending_signals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal ignored when the run starts (nohup, a background job) stays ignored.
void clean_up_on_ending_signals() noexcept {
  struct sigaction action {};
  action.sa_handler = end_on_signal;
  sigemptyset(&action.sa_mask);
  for (const int s : ending_signals) sigaddset(&action.sa_mask, s);
  for (const int s : ending_signals) {
    struct sigaction before {};
    if (::sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_DFL) {
      ::sigaction(s, &action, nullptr);
    }
  }
}

}  // namespace

int run_fluxcombiner() noexcept {
  clean_up_on_ending_signals();
  // A closed pipe on standard output and a file-size limit are write failures like any
  // other, reported with their diagnostic (and a file being written left whole), rather
  // than a silent end by SIGPIPE or SIGXFSZ.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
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
