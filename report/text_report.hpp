#pragma once

#include <string>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Stretches of zero-filled points shown in the text report; the rest are counted.
inline constexpr std::size_t stretches_shown = 5;

// The readable report of one directory, lines ending with a line feed.
std::string text_report(const DirectoryReport& report);

}  // namespace fluxcombiner::report
