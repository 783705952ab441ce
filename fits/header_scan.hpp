#pragma once

// A check of a FITS file's headers before CFITSIO parses them. CFITSIO copies the values
// of some keywords into fixed buffers without a bound when a card holds bytes that a FITS
// header may not hold (a TTYPEn with bytes above 126 ends the program through the C
// library's overflow check), and sizes allocations by counts the header gives, so every
// card of every header is checked here first. The counts of data (NAXISn, the rows and a
// column's repeat) are checked against the bytes of the file by FitsFile before anything
// is read by them.

#include <cstddef>
#include <functional>
#include <string_view>

#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {

// Reads the 2880 bytes at `offset` into `block`; false where the file ends before them.
using BlockReader = std::function<bool(long long offset, char* block)>;

// Walks the HDUs of a file of `size` bytes, header by header (each header's data is
// skipped by the size that BITPIX, NAXISn, PCOUNT and GCOUNT give), and fails, naming the
// HDU and the card, where a header card holds a byte outside ASCII 32 to 126, a string
// value without its closing quote, or another value of more than 68 characters (CFITSIO
// copies such a value of TTYPEn or TUNITn past the end of its 70-byte buffer), and where a
// table's TFIELDS is a number but not a whole one from 0 to 999 (CFITSIO allocates about
// 160 bytes for each column it declares, before reading any: 20 million columns in a file
// of 8640 bytes took 3.1 GB, and 2^31 - 1 overflowed the allocation's size). Stops
// without failing where the file ends or where the structure cannot be followed (a header
// without END, a missing or unreadable size keyword, no XTENSION where an extension
// should begin): what lies beyond is left to CFITSIO, which cannot reach it either.
void check_header_bytes(const FitsPlace& place, long long size, const BlockReader& read);

}  // namespace fluxcombiner::fits
