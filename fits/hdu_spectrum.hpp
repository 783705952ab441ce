#pragma once

// The spectrum that one HDU holds: a one-dimensional image with a wavelength solution,
// or a binary table with a wavelength and a flux column.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "averaging/uncertainty.hpp"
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
  std::string wave_unit;       // the unit the wavelengths are in
  std::string file_wave_unit;  // the unit the file gives them in
  std::string flux_unit;       // BUNIT or the flux column's TUNITn; empty where none is given
  std::string wave_type_key;   // the keyword of the axis's type: CTYPE1, or TCTYPn of the column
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
// Fails for an axis or column unit that is not a length, naming it.
HduPoints read_hdu_points(const FitsFile& file, const ColumnChoice& columns,
                          const std::string& wave_unit = "Angstrom");

// The same points part by part, in order, for a reader that keeps only some of them and so
// holds no more than a bounded part of the values at a time. `wants_flux` (where given) is
// told the number of points first: where it answers false, only the wavelengths are read,
// every one given to `wavelengths`; otherwise `points` is given each part's wavelengths
// with their fluxes. The failures are those of read_hdu_points, in the same order (a
// failure to read or convert a flux is thrown once every wavelength is known). Returns
// the units; its wavelengths and fluxes are empty.
struct PointParts {
  std::function<bool(long long count)> wants_flux;
  std::function<void(std::span<const float> wave)> wavelengths;
  std::function<void(std::span<const float> wave, std::span<const float> flux)> points;
};
HduPoints scan_hdu_points(const FitsFile& file, const ColumnChoice& columns,
                          const std::string& wave_unit, const PointParts& parts);

// Selects the HDU `hdu`, which must hold a spectrum, or else the first that holds one, and
// returns its number. Fails for an HDU the file lacks, an HDU without a spectrum (saying
// what it holds), or a file without one (saying what each HDU holds).
int select_spectrum(FitsFile& file, std::optional<int> hdu, const ColumnChoice& columns);

// The uncertainties of a spectrum's `count` fluxes, where the file carries them:
// - a table: the first numeric column named IVAR, INVVAR or INV_VAR (inverse variances),
//   VAR or VARIANCE (variances), or ERR, ERROR, ERRORS, SIGMA, UNCERTAINTY, UNCERT, STDDEV,
//   FLUX_ERR, ERR_FLUX or FLUX_ERROR (standard deviations), of the flux column's shape;
// - an image: the first other image HDU of the same length whose EXTNAME is one of these
//   (ERRS too, as X-shooter names it).
// Each value rounded once to single precision; a null is a NaN. The selected HDU stays
// selected. Every other column or HDU of these names, not used, is named with the reason
// in `not_used` where given ("HDU 2 (EXTNAME = 'VAR') (another uncertainty; ...)").
struct Uncertainty {
  UncertaintyForm form;
  std::vector<float> values;
  std::string source;  // "column IVAR", "HDU 1 (EXTNAME = 'ERR')"
};
std::optional<Uncertainty> read_uncertainty(FitsFile& file, const ColumnChoice& columns,
                                            std::size_t count,
                                            std::vector<std::string>* not_used = nullptr);

// The flux unit where the spectrum's own cards give none (a table's flux column without
// TUNITn): BUNIT of the table's HDU, then BUNIT of the primary HDU (`primary`, where the
// spectrum is an extension), as SDSS writes it.
void inherit_flux_unit(HduPoints& points, const FitsFile& file, const Keywords* primary);

}  // namespace fluxcombiner::fits
