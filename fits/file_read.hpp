#pragma once

#include <cstddef>
#include <string>

#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {

// Up to `most` bytes of the open file `fd` from its reading position, reads interrupted by
// a signal resumed; fewer where the file ends first. A read that fails closes `fd` and
// fails at `place` with "cannot read the file: " and the system's text.
std::string read_up_to(int fd, std::size_t most, const FitsPlace& place);

}  // namespace fluxcombiner::fits
