#pragma once

// Which facts are warnings: what would surprise a person who reads only the result.

#include <optional>
#include <string>
#include <vector>

#include "averaging/run_settings.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The sum of the weights as the merge forms it, in extended precision; the same as a
// single when single precision holds it exactly (NaN and infinities included); and as
// text: as a run writes a real when single precision holds it, else the shortest double
// that reads back to it (the sum of two singles nearly always fits a double).
long double weight_sum(const RunSettings& settings);
std::optional<float> weight_sum_single(const RunSettings& settings);
std::string weight_sum_text(const RunSettings& settings);

// "2 NaN abscissae and 1 infinite ordinate"; empty when every value is finite.
std::string special_values(const SpectrumFacts& input);

// A weight below zero; weights whose sum is zero or not finite.
void add_weight_warnings(const RunSettings& settings, std::vector<Warning>& warnings);

// A negative count; NaN or infinite abscissae or ordinates. `role` is "first" or "second".
void add_input_warnings(const SpectrumFacts& input, const char* role,
                        std::vector<Warning>& warnings);

// No interior point; nothing merged (and why); points held by several intervals; merged
// values that are infinite or NaN.
void add_merge_warnings(const MergeFacts& merge, const SpectrumFacts& first,
                        const SpectrumFacts& second, std::vector<Warning>& warnings);

// A result file that exists but cannot be read; a result whose count field shows *** (more
// than 999 points, or a count below -99), which cannot be read back as an input.
void add_result_warnings(const ResultFacts& result, std::vector<Warning>& warnings);

}  // namespace fluxcombiner::report
