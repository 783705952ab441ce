#pragma once

#include <string>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The readable report of one directory, lines ending with a line feed.
std::string text_report(const DirectoryReport& report);

}  // namespace fluxcombiner::report
