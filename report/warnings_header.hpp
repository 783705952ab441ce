#pragma once

// A spectrum's header record that ends before its tenth value: a slash ends a free-form
// record at once, so a bare text such as the date 2026/01/02 gives "2026" and leaves every
// later value of the header as it was (blank or zero for the first input; the first
// input's values for the second, which go into the result header). The run says nothing.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "averaging/spectrum_file.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Whether a slash ends a value on `line` (outside quoted texts): the evidence that a
// header record ending early ended at a slash.
bool slash_ends_a_value(std::string_view line);

// The warning "header-ends-at-slash" for an input whose header read gave only `given`
// values (nothing for all ten); `first_line` is the line on which its header record
// begins, from its first value, `role` "first" or "second".
std::optional<Warning> header_end_warning(const SpectrumFacts& input, const char* role,
                                          std::size_t given, std::string_view first_line);

// Adds the warning for each input of an examined directory whose header record ends
// early, from what the plan of the run found when it read the header.
void add_header_warnings(DirectoryReport& report);

}  // namespace fluxcombiner::report
