#include "averaging/run.hpp"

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

}  // namespace

int run_fluxcombiner() noexcept {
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
