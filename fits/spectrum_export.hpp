#pragma once

#include <span>
#include <string>

#include "averaging/spectrum_file.hpp"
#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {

// A FITS file holding a spectrum: an empty primary HDU, then a binary table (EXTNAME
// SPECTRUM) with the single-precision columns WAVELENGTH and FLUX, one row per point,
// whose header holds the spectrum's header values as keywords (fits/header_mapping.hpp).
// `place` names the file for failures.
std::string fits_table(const SpectrumHeader& header, std::span<const float> x,
                       std::span<const float> y, const FitsPlace& place);

// Reads the spectrum file `in` (an input or a result of the tool) and writes it as the
// FITS file `out`; on any failure `out` is left as it was.
void export_spectrum(const std::string& in, const std::string& out);

}  // namespace fluxcombiner::fits
