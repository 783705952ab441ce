#pragma once

#include "fits/fits_failure.hpp"
#include "fits/keywords.hpp"

namespace fluxcombiner::fits {

// The wavelength solution of a one-dimensional image: for pixel i (1 for the first),
//   w = CRVAL1 + (i - CRPIX1) * CDELT1,
// with CD1_1 in place of CDELT1 where it is present (it takes precedence, as in the FITS
// standard), CRPIX1 0 where it is absent (the standard's default), and the wavelength
// w itself, or 10^w where DC-FLAG = 1 marks a logarithmic solution. The keywords are read
// from their decimal texts in extended precision and w is evaluated in extended
// precision; the caller rounds the wavelength once to single precision.
struct WavelengthSolution {
  long double reference_value = 0;  // CRVAL1
  long double reference_pixel = 0;  // CRPIX1
  long double step = 1;             // CD1_1 or CDELT1
  bool log10 = false;               // DC-FLAG = 1

  long double at(long long pixel) const;
};

// The solution the image's keywords give. Fails, naming the keyword, when CRVAL1 or both
// CDELT1 and CD1_1 are missing, a value is not a number, DC-FLAG is neither 0 nor 1, or
// CTYPE1 names a non-linear axis ("WAVE-LOG", "WAVE-TAB", IRAF's "MULTISPE").
WavelengthSolution read_wavelength_solution(const Keywords& keywords, const FitsPlace& place);

}  // namespace fluxcombiner::fits
