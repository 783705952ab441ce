#pragma once

// The whole of a batch of fluxcombiner-many, once its command line is read: runs it and
// reports.

#include "many/command_line.hpp"

namespace fluxcombiner::many {

// Runs what `line` asks for (Action::run or Action::group) and returns the exit status.
// Throws Refusal when the batch is refused before any run.
int run_many(const CommandLine& line);

}  // namespace fluxcombiner::many
