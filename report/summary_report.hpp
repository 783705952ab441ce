#pragma once

#include <string>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// One line for the directory (with its line end): five fields separated by tabs, the
// directory, its state, the points merged, the points written as 0 0 and the number of
// warnings. The counts are "-" when the directory could not be examined that far. The
// directory is shown escaped, so that a tab or line end in its name cannot break the line.
std::string summary_line(const DirectoryReport& report);

}  // namespace fluxcombiner::report
