#pragma once

#include <span>
#include <string_view>

#include "averaging/spectrum_file.hpp"

namespace fluxcombiner {

// Writes a spectrum file that read_spectrum reads back to the same values, bit for bit:
// the header as one record, its count x.size() (which must fit a 32-bit integer and is
// written in place of header.point_count) and its texts between apostrophes, so that
// blanks, commas, slashes and quotes in them survive; then one record per point, each real
// in the shortest form that reads back to the same single-precision value. A text's
// trailing blanks are padding and are not written. `y` has x.size() elements. The file
// `name` (less its trailing blanks) is connected on `channel` of `channels` and closed at
// the end. Throws IoFailure as the writer does: the caller then releases the table, which
// leaves a file being replaced as it was. `annotation`, when not empty, follows the
// header's values on their line after one blank (readers skip what follows the tenth
// value, so the file reads as without it); it holds no line end.
void write_spectrum(ChannelTable& channels, int channel, std::string_view name,
                    const SpectrumHeader& header, std::span<const float> x,
                    std::span<const float> y, std::string_view annotation = {});

}  // namespace fluxcombiner
