#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "averaging/control_layout.hpp"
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

// The control file's fixed name, in the run's directory.
inline constexpr const char* control_file_name = "fluxcombiner.in";

// The five values as the control file holds them, for programs that describe a run: each
// name read into a field long enough to show what the 60-character field cut off, and for
// every value the line on which it began and the text of that line from the value on.
struct ControlText {
  static constexpr std::size_t long_name_length = 4096;
  using LongName = FixedText<long_name_length>;
  struct Name {
    LongName text;
    long long line = 0;
    std::string rest_of_line;
  };
  struct Weight {
    long long line = 0;
    std::string rest_of_line;
  };
  Name first;
  Weight first_weight;
  Name second;
  Weight second_weight;
  Name output;
};

// How read_settings connects the control file.
struct SettingsSource {
  Missing missing = Missing::create;
  FileKinds kinds = FileKinds::any;
  std::string_view path = control_file_name;  // the run's own control file unless named
  ControlText* text = nullptr;                // filled as well, where given
  // Where a read of the control file fails after the first name: set to the file's shape
  // (see averaging/control_layout.hpp), where given.
  ControlShape* shape = nullptr;
};

// Reads the five control values, one free-form read each, on the control channel of
// `channels`. A missing control file is created empty (and then fails as an empty file),
// or with Missing::fail, fails without being created. Throws IoFailure as the reader
// does, the control channel left connected: the caller releases the table.
RunSettings read_settings(ChannelTable& channels, const SettingsSource& source = {});

}  // namespace fluxcombiner
