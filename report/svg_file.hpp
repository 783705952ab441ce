#pragma once

#include <string>

#include "report/directory_report.hpp"
#include "report/svg_plot.hpp"

namespace fluxcombiner::report {

// Writes the picture of an examined directory to the file `path` (relative to the current
// directory). Refuses a path that names the directory's control file, an input or the
// result, which the picture must never replace. Throws std::runtime_error with the reason.
void write_svg_file(const std::string& path, const DirectoryReport& report,
                    const PlotOptions& options = {});

}  // namespace fluxcombiner::report
