#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Compares the file `output_name` (looked up in `directory`, a directory handle) with
// `expected`, the bytes a run writes (RunPlan::result_bytes), reading it only, never
// opening it for writing nor waiting on it: missing, up to date, different (with the first
// line that differs) or unreadable (anything but a regular file among them).
ResultFacts check_result(int directory, std::string_view output_name, std::string_view expected);

}  // namespace fluxcombiner::report
