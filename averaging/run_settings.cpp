#include "averaging/run_settings.hpp"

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

void start_run(WorkingStore& store, RunSettings& settings, StoreStart start) {
  // A result position that the merge does not write is written as these zeros.
  if (start != StoreStart::zero) {
    for (PointColumn* column : {&store.first_x, &store.first_y, &store.second_x, &store.second_y,
                                &store.merged_x, &store.merged_y}) {
      column->fill(0.0f);
    }
  }
  settings = read_settings();
  write_free(standard_output, {settings.first_name});
  write_free(standard_output, {settings.second_name});
}

}  // namespace fluxcombiner
