#pragma once

// Texts laid out for the picture, where SVG breaks no line itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fluxcombiner::report {

// `text` in lines of at most `columns` characters (UTF-8 sequences count as one), broken
// at blanks; a word longer than a line is broken inside. No line ends in a blank.
std::vector<std::string> wrap_text(std::string_view text, std::size_t columns);

}  // namespace fluxcombiner::report
