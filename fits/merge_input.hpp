#pragma once

// A FITS spectrum read for a merge (combine, and any merge of several): its points with
// the wavelengths in the unit asked for, its uncertainties, the header cards a result
// carries over, and its frame; a falling axis turned to rise, air wavelengths converted to
// vacuum where asked.

#include <optional>
#include <string>
#include <vector>

#include "fits/hdu_spectrum.hpp"
#include "fits/quality.hpp"
#include "fits/spectral_frame.hpp"

namespace fluxcombiner::fits {

struct MergeInput {
  std::string path;
  int hdu = 0;
  HduPoints points;
  std::optional<Uncertainty> uncertainty;
  std::vector<std::string> cards;     // the header cards a result carries over
  SpectralFrame frame;                // after any conversion to vacuum
  bool reversed = false;              // its axis fell and was reversed
  bool to_vacuum = false;             // its air wavelengths were converted to vacuum
  std::string quality_source;         // the quality flags applied ("column QUAL"), if any
  std::size_t quality_masked = 0;     // the points they masked
  std::vector<std::string> not_used;  // uncertainty and quality data left unused, and why
};

// Reads HDU `hdu` of `path` (or the first that holds a spectrum), its wavelengths in
// `wave_unit` (empty: the file's own): the points and uncertainties (fits/hdu_spectrum.hpp),
// the frame (read_frame), the cards of its spectrum HDU and primary HDU without those that
// describe its own data layout, coordinates or frame. A table's flux column without a unit
// takes BUNIT (of its HDU, then of the primary HDU). Quality flags (fits/quality.hpp) set
// the flux of each flagged point to NaN. A falling axis is reversed
// (reverse_if_falling); with `air_to_vacuum`, air wavelengths are converted to vacuum
// (fits/spectrum_axis.hpp) and the frame says vacuum.
MergeInput read_merge_input(const std::string& path, std::optional<int> hdu,
                            const ColumnChoice& columns, const std::string& wave_unit,
                            bool air_to_vacuum);

// "a.fits, HDU 1"
std::string where(const MergeInput& input);

}  // namespace fluxcombiner::fits
