#pragma once

// The units of a spectrum's abscissae and ordinates, where the file records them: on its
// header line, after the header's values, where the reader skips the rest of the line,
//     x-unit='Angstrom' y-unit='1e-17 erg / (s cm2 Angstrom)'
// each key optional, its value between apostrophes (an apostrophe in it doubled). The
// tool's format has no other place for units; fluxcombiner-fits import writes them there
// (through write_spectrum's annotation), fluxcombiner-report and fluxcombiner-fits export
// read them.

#include <string>
#include <string_view>

namespace fluxcombiner {

struct AxisUnits {
  std::string x;  // empty: not recorded
  std::string y;
};

// The units a header line records. Keys inside quoted texts, and keys without an
// apostrophe after the equals sign, are not keys.
AxisUnits units_in_header_line(std::string_view line);

// The annotation that records `units` (x-unit='...' y-unit='...', blanks between), each
// left out where it is empty or holds a character other than printable ASCII; empty where
// neither is recorded.
std::string units_annotation(const AxisUnits& units);

}  // namespace fluxcombiner
