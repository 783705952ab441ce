#pragma once

// Texts laid out for the picture, where SVG breaks no line itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// `text` in lines of at most `columns` characters (UTF-8 sequences count as one), broken
// at blanks; a word longer than a line is broken inside. No line ends in a blank.
std::vector<std::string> wrap_text(std::string_view text, std::size_t columns);

// The warnings as the picture shows them: a heading ("2 warnings:"), then each warning
// in lines of at most `columns` characters, its first line after "\u2022 ", the others
// after two blanks; at most `max_lines` lines (at least 3), the last of them saying how
// many warnings did not fit. Where not all fit, the most serious come first: units-differ,
// then nothing-merged, then the rest, each kind in its order.
std::vector<std::string> warning_lines(const std::vector<Warning>& warnings, std::size_t columns,
                                       std::size_t max_lines);

}  // namespace fluxcombiner::report
