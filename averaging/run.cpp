#include "averaging/run.hpp"

#include <signal.h>

#include <csignal>

#include "averaging/merge.hpp"
#include "averaging/result_file.hpp"
#include "averaging/run_settings.hpp"
#include "averaging/spectrum_file.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {
namespace {

// The store lives in static storage, which the loader hands over as zeros: the first run
// of a process finds it zero-filled already. A later run (the fuzz target makes many)
// fills it at its start.
WorkingStore store;
bool store_used = false;

// A run ended by SIGTERM, SIGINT or SIGHUP (scancel, an interrupt, a closed terminal)
// removes the new file it was writing, so that the file it was to replace stays as it
// was, and then ends as the signal ends a program: the handler gives the signal its
// default action back and sends it again. Only async-signal-safe calls are made here.
extern "C" void end_on_signal(int signal_number) {
  remove_partial_files_on_signal();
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
  RunSettings settings;
  SpectrumHeader header;
  std::int32_t first_count = 0;
  std::int32_t second_count = 0;
  try {
    const StoreStart start = store_used ? StoreStart::any : StoreStart::zero;
    store_used = true;
    start_run(store, settings, start);
    read_spectra(store, settings, header, first_count, second_count);
    merge_spectra(store, first_count, second_count, settings.first_weight, settings.second_weight);
    write_result(store, header, first_count, settings.output_name);
    stop_run();
    return 0;
  } catch (const IoFailure& failure) {
    return end_run_on_failure(failure);
  }
}

}  // namespace fluxcombiner
