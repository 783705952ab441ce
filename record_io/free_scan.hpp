#pragma once

// Scanners for the numeric values of free-form records. They work on a character range,
// never throw, and return where they stopped: `ptr` is the first character not taken
// into the value, so a caller checks `ptr == last` to know that the whole field was one
// value.

#include <cstdint>

namespace fluxcombiner {

enum class ScanError {
  none,
  not_integer,        // no digits where an integer must start
  integer_too_large,  // outside the 32-bit signed range
  not_real,           // no real at all
  real_too_large,     // magnitude rounds above the largest single-precision number
};

struct ScanResult {
  const char* ptr;
  ScanError ec;
};

// An optional sign and a run of decimal digits, as a 32-bit signed integer.
ScanResult scan_integer(const char* first, const char* last, std::int32_t& value) noexcept;

// An optional sign, digits with at most one decimal point among or around them, and an
// optional exponent (E, e, D or d, an optional sign, digits); or NaN, Inf or Infinity in
// any letter case, optionally signed. The value is the decimal text rounded to the
// nearest single-precision number, ties to even; a value too small for a subnormal
// becomes a zero of its sign. `value` is left alone unless the result is ScanError::none.
ScanResult scan_real(const char* first, const char* last, float& value) noexcept;

}  // namespace fluxcombiner
