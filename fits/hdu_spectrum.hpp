#pragma once

// The spectrum that one HDU holds: a one-dimensional image with a wavelength solution,
// or a binary table with a wavelength and a flux column.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fits/fits_file.hpp"

namespace fluxcombiner::fits {

// Which table columns hold the spectrum. Names compare without regard to letter case.
struct ColumnChoice {
  std::string wave;       // empty: the first of WAVELENGTH, WAVE, LAMBDA and LOGLAM
  std::string flux;       // empty: FLUX
  std::string mask;       // empty: no mask
  bool log_wave = false;  // the wavelength column holds log10 of the wavelength (as LOGLAM does)
  bool named() const { return !wave.empty() || !flux.empty() || !mask.empty() || log_wave; }
};

// Every point of an HDU, each value rounded once to single precision. A null value
// (BLANK, TNULLn) is a NaN, and so is the flux of a point whose mask value is not 0 or
// is null.
struct HduPoints {
  std::vector<float> wave;
  std::vector<float> flux;
  std::string wave_unit;  // the unit the wavelengths are in
  std::string flux_unit;  // BUNIT or the flux column's TUNITn; empty where none is given
};

// Why the selected HDU holds no spectrum ("an image without data (NAXIS = 0)", "a table
// without a column FLUX (its columns: ...)"), or nothing when it holds one: a
// one-dimensional image (further axes of length 1), unless column options name a
// table's columns, or a binary table with the flux column.
std::optional<std::string> why_no_spectrum(const FitsFile& file, const ColumnChoice& columns);

// The points of the selected HDU, which holds a spectrum. Fails, naming the HDU, for a
// missing wavelength solution or column, a column that holds no numbers, columns of
// unequal shapes, no points at all, or a value too large for single precision.
// The wavelengths are converted to `wave_unit` (a length; empty: the file's own unit), each
// rounded once to single precision from the exact converted value (fits/units.hpp); the
// file's unit is CUNIT1 or the wavelength column's TUNITn, Angstrom where none is given.
// Fails for an axis or column unit that is not a length, naming it. `before_flux`, when
// given, is called with the wavelengths before any flux is read, and may fail (for a count
// that cannot be used).
HduPoints read_hdu_points(const FitsFile& file, const ColumnChoice& columns,
                          const std::string& wave_unit = "Angstrom",
                          const std::function<void(const std::vector<float>&)>& before_flux = {});

}  // namespace fluxcombiner::fits
