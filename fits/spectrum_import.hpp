#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "averaging/spectrum_file.hpp"
#include "fits/hdu_spectrum.hpp"

namespace fluxcombiner::fits {

// Wavelengths from `low` to `high`, both included.
struct WavelengthRange {
  float low = -std::numeric_limits<float>::infinity();
  float high = std::numeric_limits<float>::infinity();
};

struct ImportOptions {
  std::optional<int> hdu;  // empty: the first HDU that holds a spectrum
  std::optional<WavelengthRange> range;
  ColumnChoice columns;
  bool drop_nan = false;  // leave out the points whose wavelength or flux is NaN
  std::optional<std::string> note;
  std::string wave_unit = "Angstrom";  // the unit the wavelengths are converted to
};

struct ImportedSpectrum {
  SpectrumHeader header;
  std::vector<float> x;
  std::vector<float> y;
  std::string wave_unit;  // the unit of x (after conversion)
  std::string flux_unit;  // the unit of y; empty where the file gives none
};

// The units of `spectrum` as the header line of a spectrum file records them, after its
// values: "x-unit='Angstrom' y-unit='erg / (s cm2 Angstrom)'", an apostrophe in a unit
// doubled. A key is left out where its unit is empty or holds a character other than
// printable ASCII (32 to 126); empty when both are left out.
std::string unit_annotation(const ImportedSpectrum& spectrum);

// The spectrum of the FITS file `path`, as a spectrum file holds it:
// - the HDU `options.hdu`, or else the first that holds a spectrum;
// - every point, in the file's order, each value rounded once to single precision; a
//   NaN or null value stays a NaN, and a masked point's flux becomes a NaN;
// - with a range, only the points whose wavelength lies in it (a NaN lies in none);
// - with drop_nan, without the points whose wavelength or flux is then a NaN;
// - the header mapped from the keywords (fits/header_mapping.hpp).
// Fails when no points remain or more than the 2068 a spectrum file can hold: the
// converter never resamples and never leaves points out unasked.
ImportedSpectrum read_fits_spectrum(const std::string& path, const ImportOptions& options);

// Reads `in` as above and writes the spectrum file `out`, which read_spectrum reads back
// to the same values, its header line ending in the unit_annotation; on any failure `out`
// is left as it was.
void import_spectrum(const std::string& in, const std::string& out, const ImportOptions& options);

}  // namespace fluxcombiner::fits
