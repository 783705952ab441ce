#pragma once

#include <string_view>

#include "averaging/working_store.hpp"
#include "record_io/fixed_text.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {

// Length of the three names in the control file.
inline constexpr std::size_t name_length = 60;
using FileName = FixedText<name_length>;

// The five values of the control file, in the order they are read.
struct RunSettings {
  FileName first_name;
  float first_weight = 0.0f;
  FileName second_name;
  float second_weight = 0.0f;
  FileName output_name;
};

// The control file's fixed name, in the current working directory.
inline constexpr const char* control_file_name = "fluxcombiner.in";

// Reads the five control values, one free-form read each, on the control channel, from
// `control_path` (the run's own control file unless a caller names another). A missing
// control file is created empty (and then fails as an empty file), or with Missing::fail,
// fails without being created.
RunSettings read_settings(Missing missing = Missing::create,
                          std::string_view control_path = control_file_name);

// What the store holds when the run starts: anything, or zeros already (static storage
// before its first use), which need not be written again.
enum class StoreStart { any, zero };

// The run start: zero-fills the store (unless `start` says it is zero already), reads
// the settings and echoes the two input names on standard output, one record each.
void start_run(WorkingStore& store, RunSettings& settings, StoreStart start = StoreStart::any);

}  // namespace fluxcombiner
