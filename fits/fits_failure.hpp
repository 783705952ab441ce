#pragma once

#include <string>
#include <string_view>

#include "record_io/io_failure.hpp"

namespace fluxcombiner::fits {

// Where a failure happened: a file and, once one is chosen, an HDU, numbered from 0 for
// the primary HDU as in CFITSIO's "file.fits[N]" and astropy's hdul[N].
struct FitsPlace {
  std::string_view file;
  int hdu = -1;  // -1: the file as a whole
};

// Throws the IoFailure "FILE, HDU N: REASON" (", HDU N" only for a chosen HDU).
[[noreturn]] void fail(const FitsPlace& place, std::string_view reason);
[[noreturn]] void fail(const FitsPlace& place, const MessageText& reason);

// CFITSIO's text for `status` and the first message it stacked, for the reason of a
// failure of one of its calls: "error reading from FITS file (CFITSIO status 108)".
// Clears CFITSIO's message stack.
std::string cfitsio_reason(int status);

}  // namespace fluxcombiner::fits
