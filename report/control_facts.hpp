#pragma once

#include <vector>

#include "averaging/run_settings.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Warnings about the control file's names as a plan read them (`control_text`): a name
// cut to its 60 characters, a bare name that ended at a slash with more text after it on
// its line, and an output name that names an input or the control file in `directory`
// (which a run then replaces). Reads nothing.
std::vector<Warning> check_control_names(const RunSettings& settings,
                                         const ControlText& control_text, int directory);

// Warnings about how the control file's lines are laid out, from what a plan read of them
// (`control_text`), however far the reading got: a first name that begins with '#' (a
// comment line, which the file cannot hold), a first line holding all five values, and a
// weight's line holding more than the value read from it (a decimal comma, a second
// number). Reads nothing.
std::vector<Warning> check_control_layout(const ControlText& control_text);

}  // namespace fluxcombiner::report
