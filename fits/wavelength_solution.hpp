#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fits/fits_failure.hpp"
#include "fits/keywords.hpp"
#include "fits/units.hpp"

struct wcsprm;

namespace fluxcombiner::fits {

// The wavelength solution of a one-dimensional image: for pixel i (1 for the first),
//   w = CRVAL1 + (i - CRPIX1) * CDELT1,
// with CD1_1 in place of CDELT1 where it is present (it takes precedence, as in the FITS
// standard), CRPIX1 0 where it is absent (the standard's default), and the wavelength
// w itself, or 10^w where DC-FLAG = 1 marks a logarithmic solution. The keywords are read
// from their decimal texts in extended precision and w is evaluated in extended
// precision; the wavelength is rounded once to single precision (wavelength()).
//
// Units: the axis is in CUNIT1, or in Angstrom where CUNIT1 is absent, and is converted to
// the unit asked for. A linear solution converted by a power of ten, 10^k, has that power
// applied to the decimal texts of CRVAL1 and CDELT1 (or CD1_1), their exponents moved by k,
// so that an axis in m, nm, um or Angstrom with the same digits gives the same values. A
// logarithmic solution, and a conversion by any other factor, converts the extended w
// (convert_once: the exact product rounded once).
struct WavelengthSolution {
  long double reference_value = 0;  // CRVAL1
  long double reference_pixel = 0;  // CRPIX1
  long double step = 1;             // CD1_1 or CDELT1
  bool log10 = false;               // DC-FLAG = 1
  UnitFactor after;                 // applied to w (1 where the texts were converted)

  long double at(long long pixel) const;  // w, before the `after` factor
  float wavelength(long long pixel) const;
};

// The solution the image's keywords give, in `unit` (a length; empty: the axis's own unit).
// Fails, naming the keyword, when CRVAL1 or both CDELT1 and CD1_1 are missing, a value is not
// a number, DC-FLAG is neither 0 nor 1, CTYPE1 names a spectral axis other than a wavelength
// (FREQ, ENER, WAVN, VRAD, VOPT, ZOPT, VELO, BETA), a pixel axis or a non-linear axis
// ("WAVE-TAB", IRAF's "MULTISPE"; "WAVE-LOG" goes to WcsLogAxis instead), or CUNIT1
// is not a unit of length.
WavelengthSolution read_wavelength_solution(const Keywords& keywords, const FitsPlace& place,
                                            const std::string& unit = "");

// Whether CTYPE1 names a logarithmic wavelength axis of the FITS WCS standard, WAVE-LOG or
// AWAV-LOG (w = CRVAL1 * exp(CDELT1 * (i - CRPIX1) / CRVAL1)), which wcslib evaluates.
bool is_wcs_log_axis(const Keywords& keywords);

// The `count` wavelengths of such an axis, in `unit` (empty: the axis's own): the header's
// cards (`cards`, as they stand) parsed by wcslib (wcspih), the pixels' world coordinates
// computed by wcsp2s in double precision and in metres, and each converted to `unit`
// (convert_once). Two roundings, then: wcslib's, to double, and the last, to single
// precision. CUNIT1 absent means Angstrom, as for linear axes.
// The axis is set up once (WcsLogAxis) and its wavelengths computed part by part.
class WcsLogAxis {
 public:
  WcsLogAxis(const std::vector<std::string>& cards, const std::string& unit,
             const FitsPlace& place);
  ~WcsLogAxis();
  WcsLogAxis(const WcsLogAxis&) = delete;
  WcsLogAxis& operator=(const WcsLogAxis&) = delete;
  // The wavelengths of pixels `first` + 1 to `first` + `count`.
  std::vector<float> wavelengths(long long first, long long count) const;

 private:
  FitsPlace place_;
  int found_ = 0;
  ::wcsprm* wcs_ = nullptr;
  UnitFactor factor_{};
};

// The unit of the image's wavelength axis: CUNIT1, or Angstrom where it is absent.
std::string image_wave_unit(const Keywords& keywords);

// Fails at `place` with "WHAT = 'UNIT' is not a unit of wavelength ..." unless `have`
// converts to `want`; returns the factor.
UnitFactor wave_factor(std::string_view have, std::string_view want, std::string_view what,
                       const FitsPlace& place);

}  // namespace fluxcombiner::fits
