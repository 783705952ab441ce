#pragma once

// The whole job in FITS: two spectra read from FITS files, merged by the tool's own merge on
// the first's wavelengths, with any number of points, and written as a FITS table.

#include <optional>
#include <string>
#include <vector>

#include "fits/hdu_spectrum.hpp"

namespace fluxcombiner::fits {

struct CombineOptions {
  float first_weight = 1;
  float second_weight = 1;
  std::optional<int> first_hdu;  // empty: the first HDU that holds a spectrum
  std::optional<int> second_hdu;
  ColumnChoice columns;        // for both files
  bool air_to_vacuum = false;  // convert air wavelengths to vacuum (fits/spectrum_axis.hpp)
};

// The bit of MASK where the merge did not reach a point (the first and last points, and
// every point no interval of the second spectrum brackets): its flux and uncertainty are NaN.
inline constexpr unsigned mask_unmerged = 1;
// The bit of MASK where the merged flux is a NaN (a NaN, null or masked input flux).
inline constexpr unsigned mask_nan_flux = 2;
// The bit of MASK where the merged flux is not finite though both fluxes merged are finite
// (weights that sum to 0, or a mean too large for single precision).
inline constexpr unsigned mask_not_finite = 4;

// Reads `first` and `second`, merges them and writes `out` (replacing it only once complete;
// on any failure it is left as it was):
// - wavelengths: the second's converted to the first's unit (CUNIT1 or TUNITn, Angstrom
//   where none is given), each rounded once from the exact converted value;
// - fluxes: units (BUNIT, TUNITn) that are the same, or that differ by a pure factor, in
//   which case the second's fluxes and uncertainties are converted to the first's unit
//   (rounded once, fits/units.hpp); otherwise refused, naming both units;
// - the merge: merge_with_intervals, the tool's merge, on all points of both;
// - uncertainties, where both files carry them (read_uncertainty): propagated in the
//   first's form (propagate_uncertainty); the second's converted to that form first where
//   its own differs (in extended precision, rounded once);
// - the table: WAVELENGTH (the first's wavelengths and unit), FLUX (the flux unit), the
//   uncertainty column (UNCERTAINTY for standard deviations, in the flux unit; VARIANCE or
//   IVAR), MASK (mask_unmerged, mask_nan_flux); the header of the first's spectrum HDU
//   (and of its primary HDU) without the keywords that describe its own data layout or
//   coordinates, then HISTORY cards naming the program and version, both inputs with their
//   HDUs, the weights, any conversion and what was done about uncertainties.
// - frames: air and vacuum wavelengths, or different SPECSYS, are refused naming both
//   (common_frame) before anything is written; a falling axis is reversed; the result
//   records the common frame (TCTYP1, SPECSYS).
// Returns the warnings (a merged flux that is not finite: mask_not_finite), each a line's
// text for standard error after the program's name.
std::vector<std::string> combine_spectra(const std::string& first, const std::string& second,
                                         const std::string& out, const CombineOptions& options);

}  // namespace fluxcombiner::fits
