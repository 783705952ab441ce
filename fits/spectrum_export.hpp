#pragma once

#include <span>
#include <string>
#include <vector>

#include "averaging/spectrum_file.hpp"
#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {

struct ExportOptions {
  std::string wave_unit = "Angstrom";  // TUNIT of WAVELENGTH (as fits_unit_text spells it)
  bool wave_unit_given = false;        // wave_unit was asked for, not the default
  std::string flux_unit;               // TUNIT of FLUX; none when empty
  bool keep_unmerged = false;          // a result's 0 0 records as rows of NaN, MASK 1
};

// A FITS file holding a spectrum: an empty primary HDU, then a binary table (EXTNAME
// SPECTRUM) with the single-precision columns WAVELENGTH and FLUX (with their units), one row
// per point, whose header holds the spectrum's header values as keywords
// (fits/header_mapping.hpp; `four_digits` for a result's header). `mask`, when not empty,
// adds the column MASK. `place` names the file for failures.
std::string fits_table(const SpectrumHeader& header, std::span<const float> x,
                       std::span<const float> y, const FitsPlace& place,
                       const ExportOptions& options = {}, bool four_digits = false,
                       std::span<const std::uint8_t> mask = {});

// Reads the spectrum file `in` and writes it as the FITS file `out`; on any failure `out` is
// left as it was. A result of the tool, recognised by its header line (fits/result_text.hpp),
// is read by the layout the tool writes, whatever its count field shows; its 0 0 records,
// the points the merge did not reach (bit patterns of two positive zeros), are left out,
// or kept as rows with NaN wavelength and flux and MASK = 1 with keep_unmerged. Any other
// spectrum file is read as the tool reads one, every point kept; where its header line
// records units (averaging/header_units.hpp), they are the columns' units unless the
// options ask for others, to which the values are then converted (each rounded once), or
// the export fails with both units named where they do not convert.
//
// A result's units are its run's (fits/result_run.hpp): the first input's x-unit, and the
// y-unit where both inputs record the same one (two different ones fail the export, naming
// both). Where no unit of the fluxes is known or asked for, a warning says so and how to
// give one. Returns the warnings, each a line's text for standard error.
std::vector<std::string> export_spectrum(const std::string& in, const std::string& out,
                                         const ExportOptions& options = {});

}  // namespace fluxcombiner::fits
