#pragma once

// The frame of a spectrum's wavelengths: whether they are measured in air or in vacuum, and
// the standard of rest they are given in (SPECSYS). Spectra in different frames are never
// combined: common_frame refuses them, naming both, before anything is written.

#include <string>
#include <vector>

#include "fits/keywords.hpp"

namespace fluxcombiner::fits {

enum class WaveMedium { unknown, vacuum, air };

struct SpectralFrame {
  std::string file;  // where the frame was read: the file and its HDU
  int hdu = 0;
  WaveMedium medium = WaveMedium::unknown;
  std::string medium_source;  // the card that says so: "CTYPE1 = 'AWAV'", "AIRORVAC = 'vac'"
  std::string specsys;        // SPECSYS in upper case, blanks removed; empty where not given
};

// The frame that a spectrum HDU's keywords give, looked up in the HDU and then in the
// primary HDU (`keywords`):
// - the medium: `type_key` (CTYPE1 for an image, TCTYPn of the wavelength column for a
//   table) beginning WAVE (vacuum) or AWAV (air), else AIRORVAC ('air' or 'vac', as SDSS
//   writes it), else VACUUM (T or F); unknown where none is given;
// - SPECSYS (BARYCENT, TOPOCENT, HELIOCEN, ...), as given; empty where absent.
SpectralFrame read_frame(const KeywordChain& keywords, const std::string& type_key,
                         std::string file, int hdu);

// The frame of all `frames` (of one spectrum or many): the known medium and SPECSYS among
// them. Fails at the first frame whose medium or SPECSYS differs from an earlier one's,
// naming both frames and both files; a frame that does not say is taken as the others'.
SpectralFrame common_frame(const std::vector<SpectralFrame>& frames);

// The cards that record `frame` on a result whose wavelengths are table column
// `wave_column`: TCTYPn = 'WAVE' or 'AWAV' where the medium is known, and SPECSYS where it
// is given.
std::vector<std::string> frame_cards(const SpectralFrame& frame, int wave_column);

// "vacuum (CTYPE1 = 'WAVE')", "air (AIRORVAC = 'air')", "an unknown medium".
std::string medium_text(const SpectralFrame& frame);

}  // namespace fluxcombiner::fits
