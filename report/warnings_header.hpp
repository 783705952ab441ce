#pragma once

// A spectrum's header record that ends before its tenth value: a slash ends a free-form
// record at once, so a bare text such as the date 2026/01/02 gives "2026" and leaves every
// later value of the header as it was (blank or zero for the first input; the first
// input's values for the second, which go into the result header). The run says nothing.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "averaging/spectrum_file.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// How many of the header's ten values a read gives: the position (1 to 10) of the last
// value it gives, 0 for none. `read_header` must read a spectrum's header into the given
// SpectrumHeader as the run reads it, values not given keeping what they hold; it is
// called twice, on two headers filled with different values that no read gives.
std::size_t header_values_given(const std::function<void(SpectrumHeader&)>& read_header);

// Whether a slash ends a value on `line` (outside quoted texts): the evidence that a
// header record ending early ended at a slash.
bool slash_ends_a_value(std::string_view line);

// The warning "header-ends-at-slash" for an input whose header read gave only `given`
// values (nothing for all ten); `first_line` is the file's first line, `role` "first" or
// "second".
std::optional<Warning> header_end_warning(const SpectrumFacts& input, const char* role,
                                          std::size_t given, std::string_view first_line);

// Reads the header of each input of an examined directory again, as the run reads it, and
// adds the warning where one ends early. Inputs that are not regular files are not read
// again.
void add_header_warnings(DirectoryReport& report);

}  // namespace fluxcombiner::report
