#pragma once

#include <cstdint>
#include <string_view>

#include "averaging/run_settings.hpp"
#include "averaging/working_store.hpp"
#include "record_io/fixed_text.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {

// The ten header values of a spectrum file, in the order they are read.
struct SpectrumHeader {
  std::int32_t point_count = 0;
  FixedText<9> head_text1;
  FixedText<9> head_text2;
  FixedText<3> head_tag1;
  float head_value1 = 0.0f;
  FixedText<3> head_tag2;
  float head_value2 = 0.0f;
  FixedText<3> head_tag3;
  float head_value3 = 0.0f;
  FixedText<19> head_note;
};

// Reads the spectrum file `name` (less its trailing blanks) on `channel`: one free-form read for
// the header into `header` (all ten values), then one read of two reals per point into positions 1,
// 2, ... of `x` and `y`. Returns the point count. A count of zero or less reads no point; a count
// above max_points ends the run before any point is read. A missing file is created empty
// (and then fails as an empty file), or with Missing::fail, fails without being created.
std::int32_t read_spectrum(int channel, std::string_view name, SpectrumHeader& header,
                           PointColumn& x, PointColumn& y, Missing missing = Missing::create);

// The spectrum input stage: the first file on channel 25, then the second on channel 26,
// into the same header, so that its values come from the second file.
void read_spectra(WorkingStore& store, const RunSettings& settings, SpectrumHeader& header,
                  std::int32_t& first_count, std::int32_t& second_count);

}  // namespace fluxcombiner
