#pragma once

#include <vector>

#include "averaging/run_settings.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Warnings about the control file's names, in the current directory: a name cut to its 60
// characters, a bare name that ended at a slash with more text after it on its line, and
// an output name that names an input or the control file (which a run then replaces).
// Reads the control file again (Missing::fail); throws IoFailure as the reader does.
std::vector<Warning> check_control_names(const RunSettings& settings);

}  // namespace fluxcombiner::report
