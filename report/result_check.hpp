#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "averaging/spectrum_file.hpp"
#include "averaging/working_store.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The bytes a run writes as its result, formed in memory exactly as write_result forms
// them: the header line, then for positions 2 to first_count - 1 the merged abscissa and
// ordinate as free-form reals separated by one blank, every line ending with a line feed.
std::string expected_result(const WorkingStore& store, const SpectrumHeader& header,
                            std::int32_t first_count);

// Compares the file `output_name` (in the current directory) with `expected`, reading it
// only, never opening it for writing: missing, up to date, different (with the first line
// that differs) or unreadable.
ResultFacts check_result(std::string_view output_name, std::string_view expected);

}  // namespace fluxcombiner::report
