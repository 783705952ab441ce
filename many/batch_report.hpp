#pragma once

// What a batch prints at its end on standard error: each failed directory, in the order
// given, with its diagnostic, and how many directories were not run and why.

#include <string>

#include "many/batch.hpp"
#include "many/local_batch.hpp"

namespace fluxcombiner::many {

// Prints the report and returns the batch's exit status. `not_run_reason` says why
// directories without an outcome were not run ("interrupted", ...).
int report_batch(const Batch& batch, const Outcomes& outcomes, const std::string& not_run_reason);

// The lines of the report for one failed run.
std::string failure_lines(const Batch& batch, const Directory& directory, const RunRecord& record);

}  // namespace fluxcombiner::many
