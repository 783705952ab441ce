#pragma once

// The whole of fluxcombiner-many: reads the command line, runs the batch, reports.

namespace fluxcombiner::many {

// Returns the exit status. `version` is the one --version prints.
int run_many(int argc, char** argv, const char* version) noexcept;

}  // namespace fluxcombiner::many
