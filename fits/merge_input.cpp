#include "fits/merge_input.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "fits/fits_file.hpp"
#include "fits/spectrum_axis.hpp"

namespace fluxcombiner::fits {
namespace {

std::string keyword_of(const std::string& card) {
  std::string name = card.substr(0, std::min<std::size_t>(8, card.size()));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Keywords that describe the input's own data layout, coordinates or frame: they would
// describe the output wrongly (a table's columns, an image's axes and wavelength solution;
// the frame is written from the frame common to the inputs).
bool describes_layout(const std::string& name) {
  static constexpr std::array<std::string_view, 30> exact = {
      "SIMPLE",   "BITPIX",  "NAXIS",   "EXTEND",  "XTENSION", "PCOUNT",  "GCOUNT",   "TFIELDS",
      "THEAP",    "BSCALE",  "BZERO",   "BLANK",   "BUNIT",    "EXTNAME", "EXTVER",   "EXTLEVEL",
      "CHECKSUM", "DATASUM", "WCSAXES", "WCSNAME", "WCSDIM",   "DC-FLAG", "DISPAXIS", "ZIMAGE",
      "ZTABLE",   "END",     "GROUPS",  "SPECSYS", "AIRORVAC", "VACUUM"};
  for (std::string_view e : exact) {
    if (name == e) return true;
  }
  static constexpr std::array<std::string_view, 30> prefixes = {
      "NAXIS", "TTYPE", "TFORM", "TUNIT", "TNULL", "TSCAL", "TZERO", "TDISP",  "TDIM",  "TBCOL",
      "CTYPE", "CUNIT", "CRVAL", "CDELT", "CRPIX", "CROTA", "CD1_",  "CD2_",   "PC1_",  "PC2_",
      "PV1_",  "PS1_",  "LTV",   "LTM",   "WAT",   "APNUM", "TC",    "ZNAXIS", "ZTILE", "ZCMPTYPE"};
  for (std::string_view p : prefixes) {
    if (starts_with(name, p)) return true;
  }
  return false;
}

}  // namespace

std::string where(const MergeInput& input) {
  return input.path + ", HDU " + std::to_string(input.hdu);
}

MergeInput read_merge_input(const std::string& path, std::optional<int> hdu,
                            const ColumnChoice& columns, const std::string& wave_unit,
                            bool air_to_vacuum) {
  MergeInput input;
  input.path = path;
  FitsFile file(path);
  file.select(0);
  const Keywords primary = file.keywords();
  std::vector<std::string> cards = file.card_images();
  input.hdu = select_spectrum(file, hdu, columns);
  if (input.hdu != 0) {
    for (std::string& card : file.card_images()) cards.push_back(std::move(card));
  }
  for (std::string& card : cards) {
    const std::string name = keyword_of(card);
    if (!name.empty() && !describes_layout(name)) input.cards.push_back(std::move(card));
  }
  input.points = read_hdu_points(file, columns, wave_unit);
  inherit_flux_unit(input.points, file, input.hdu != 0 ? &primary : nullptr);
  input.frame = read_frame(KeywordChain(file.keywords(), input.hdu != 0 ? &primary : nullptr),
                           input.points.wave_type_key, path, input.hdu);
  const std::size_t n = input.points.flux.size();
  input.uncertainty = read_uncertainty(file, columns, n, &input.not_used);
  if (const auto quality = read_quality(file, columns, n, &input.not_used)) {
    input.quality_source = quality->source;
    for (std::size_t k = 0; k < n; ++k) {
      if (quality->bad[k] == 0) continue;
      input.points.flux[k] = NAN;
      ++input.quality_masked;
    }
  }
  input.reversed = reverse_if_falling(input.points, input.uncertainty);
  if (air_to_vacuum && input.frame.medium == WaveMedium::air) {
    fits::air_to_vacuum(input.points.wave, input.points.wave_unit);
    input.frame.medium = WaveMedium::vacuum;
    input.frame.medium_source = "converted from air, " + input.frame.medium_source;
    input.to_vacuum = true;
  }
  return input;
}

}  // namespace fluxcombiner::fits
