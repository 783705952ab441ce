#include "averaging/run_settings.hpp"

#include <csignal>

#include "averaging/merge.hpp"
#include "averaging/result_file.hpp"
#include "averaging/spectrum_file.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {

RunSettings read_settings(Missing missing, std::string_view control_path) {
  RunSettings settings;
  open_channel(control_channel, control_path, Access::read, missing);
  // One value per read: each value begins its own line and a note may follow it.
  read_free(control_channel, {settings.first_name});
  read_free(control_channel, {settings.first_weight});
  read_free(control_channel, {settings.second_name});
  read_free(control_channel, {settings.second_weight});
  read_free(control_channel, {settings.output_name});
  close_channel(control_channel);
  return settings;
}

void start_run(WorkingStore& store, RunSettings& settings) {
  // A result position that the merge does not write is written as these zeros.
  for (PointColumn* column : {&store.first_x, &store.first_y, &store.second_x, &store.second_y,
                              &store.merged_x, &store.merged_y}) {
    column->fill(0.0f);
  }
  settings = read_settings();
  write_free(standard_output, {settings.first_name});
  write_free(standard_output, {settings.second_name});
}

int run_fluxcombiner() noexcept {
  // A closed pipe on standard output is a write failure like any other, reported with its
  // diagnostic, rather than a silent end by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  WorkingStore store;
  RunSettings settings;
  SpectrumHeader header;
  std::int32_t first_count = 0;
  std::int32_t second_count = 0;
  try {
    start_run(store, settings);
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
