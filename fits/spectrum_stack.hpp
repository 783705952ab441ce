#pragma once

// N FITS spectra stacked on one grid (the stacking library): resampled, weighted by
// scalars or by inverse variance, with rejection and the count of inputs at each point,
// written as a FITS table.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "fits/hdu_spectrum.hpp"
#include "stacking/stack.hpp"

namespace fluxcombiner::fits {

struct StackFitsOptions {
  std::vector<float> weights;                // empty: 1 for each input; else one per input
  bool inverse_variance = false;             // w_i = 1 / v_i (every input must carry uncertainties)
  stacking::StackOptions stack;              // resampling, rejection, kappa, nlow, nhigh
  std::optional<std::array<float, 3>> grid;  // START, STOP, STEP; empty: the first's points
  std::optional<int> hdu;                    // of every input; empty: the first HDU with a spectrum
  ColumnChoice columns;                      // for every input
  bool air_to_vacuum = false;  // convert air wavelengths to vacuum (fits/spectrum_axis.hpp)
};

// The bit of MASK where no input was used at a point: its flux and uncertainty are NaN.
inline constexpr unsigned stack_mask_empty = 1;
// The bit of MASK where inputs were used but the mean is not finite (weights that sum to
// 0, a mean too large for single precision).
inline constexpr unsigned stack_mask_not_finite = 4;

// Reads `inputs` (at least one), stacks them and writes `out` (replacing it only once
// complete; on any failure it is left as it was):
// - each input as combine reads it (read_merge_input): its wavelengths in the first's unit,
//   each rounded once; frames that differ (air and vacuum, SPECSYS) refused naming both
//   (common_frame); fluxes in the first's unit, where units differ by a pure factor (the
//   fluxes and uncertainties converted, each rounded once), else refused naming both;
// - the stack (stacking/stack.hpp) on the grid of `options.grid` (regular_grid) or on the
//   first's wavelengths (rising), each input's uncertainties in their own form;
// - the table: WAVELENGTH (the grid, in the first's wavelength unit), FLUX, the
//   uncertainty column in the first's form (UNCERTAINTY, VARIANCE or IVAR) where every
//   input carries uncertainties, MASK (stack_mask_empty, stack_mask_not_finite) and
//   NCOMBINE (the count of inputs used, 1J); the first's header cards as combine carries
//   them, its frame, and HISTORY cards: the program and its settings, one card per input
//   (file, HDU, weight, conversions).
// Returns the warnings, each a line's text for standard error after the program's name.
std::vector<std::string> stack_spectra(const std::vector<std::string>& inputs,
                                       const std::string& out, const StackFitsOptions& options);

}  // namespace fluxcombiner::fits
