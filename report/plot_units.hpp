#pragma once

// The units of a spectrum's abscissae and ordinates, where the file records them: on its
// header line, after the header's values, where the reader skips the rest of the line,
//     x-unit='Angstrom' y-unit='1e-17 erg / (s cm2 Angstrom)'
// each key optional, its value between apostrophes (an apostrophe in it doubled). The
// tool's format has no other place for units; fluxcombiner-fits import writes them there.

#include <string>
#include <string_view>
#include <vector>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

struct AxisUnits {
  std::string x;  // empty: not recorded
  std::string y;
};

// The units a header line records. Keys inside quoted texts, and keys without an
// apostrophe after the equals sign, are not keys.
AxisUnits units_in_header_line(std::string_view line);

// The units recorded by both inputs of an examined directory.
struct InputUnits {
  AxisUnits first;
  AxisUnits second;
};
InputUnits input_units(const DirectoryReport& report);

// The label of an axis: its name, and the unit in parentheses where the inputs record one
// (the first input's, on which the result lies, where both record one).
std::string axis_label(const std::string& name, const std::string& first_unit,
                       const std::string& second_unit);

// Inputs whose abscissae or ordinates are recorded in different units: merged all the
// same, as the tool knows no units, and warned with both named.
void add_unit_warnings(const InputUnits& units, std::vector<Warning>& warnings);

}  // namespace fluxcombiner::report
