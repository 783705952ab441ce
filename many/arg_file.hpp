#pragma once

// The names of an argument file (--arg-file), as GNU parallel reads one: a name a line,
// or with -0 (--null) names ended by NUL bytes.

#include <string>
#include <vector>

namespace fluxcombiner::many {

// The names in the file `name` ("-": standard input), in their order; empty entries (a
// blank line, two NUL bytes in a row) name no directory and are skipped. Names may be of
// any length and number. Throws Refusal when the file cannot be read, or when names a
// line are asked for and the file holds a NUL byte (which no name can hold).
std::vector<std::string> read_arg_file(const std::string& name, bool null_separated);

}  // namespace fluxcombiner::many
