#include "fits/spectrum_import.hpp"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "averaging/header_units.hpp"
#include "averaging/spectrum_output.hpp"
#include "averaging/working_store.hpp"
#include "fits/fits_file.hpp"
#include "fits/header_mapping.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::fits {
namespace {

std::string range_text(const WavelengthRange& range) {
  std::string text;
  if (!std::isinf(range.low)) text += real_text(range.low);
  text += ':';
  if (!std::isinf(range.high)) text += real_text(range.high);
  return text;
}

// "(the wavelengths run from 3800 to 9197.5)", or why there are none to show.
std::string extent_text(const std::vector<float>& wave) {
  bool any = false;
  float low = 0;
  float high = 0;
  for (float w : wave) {
    if (std::isnan(w)) continue;
    if (!any || w < low) low = w;
    if (!any || w > high) high = w;
    any = true;
  }
  if (!any) return "(every wavelength is NaN)";
  return "(the wavelengths run from " + real_text(low) + " to " + real_text(high) + ")";
}

}  // namespace

std::string unit_annotation(const ImportedSpectrum& spectrum) {
  return units_annotation({spectrum.wave_unit, spectrum.flux_unit});
}

ImportedSpectrum read_fits_spectrum(const std::string& path, const ImportOptions& options) {
  FitsFile file(path);
  file.select(0);
  const Keywords primary = file.keywords();
  const int hdu = select_spectrum(file, options.hdu, options.columns);
  const FitsPlace place = file.place();
  const std::string capacity = std::to_string(max_points);
  // Without a range or --drop-nan every point is kept: too many fail before any flux is read.
  const auto check_count = [&](const std::vector<float>& wave) {
    if (options.range || options.drop_nan || wave.size() <= static_cast<std::size_t>(max_points)) {
      return;
    }
    fail(place, "the spectrum has " + std::to_string(wave.size()) + " points, more than the " +
                    capacity + " a spectrum file can hold; choose a part of at most " + capacity +
                    " points with --range LOW:HIGH " + extent_text(wave));
  };
  HduPoints points = read_hdu_points(file, options.columns, options.wave_unit, check_count);
  inherit_flux_unit(points, file, hdu == 0 ? nullptr : &primary);

  ImportedSpectrum spectrum;
  const std::size_t total = points.wave.size();
  std::size_t in_range = 0;
  for (std::size_t k = 0; k < total; ++k) {
    const float x = points.wave[k];
    const float y = points.flux[k];
    if (options.range && !(options.range->low <= x && x <= options.range->high)) continue;
    ++in_range;
    if (options.drop_nan && (std::isnan(x) || std::isnan(y))) continue;
    spectrum.x.push_back(x);
    spectrum.y.push_back(y);
  }

  if (spectrum.x.size() > static_cast<std::size_t>(max_points)) {
    const std::string count = std::to_string(spectrum.x.size());
    if (options.range) {
      fail(place, count + " points lie in the range " + range_text(*options.range) +
                      ", more than the " + capacity +
                      " a spectrum file can hold; choose a narrower range with --range LOW:HIGH");
    }
    fail(place, "the spectrum has " + count + " points, more than the " + capacity +
                    " a spectrum file can hold; choose a part of at most " + capacity +
                    " points with --range LOW:HIGH " + extent_text(points.wave));
  }
  if (spectrum.x.empty()) {
    if (in_range == 0 && options.range) {
      fail(place, "no point lies in the range " + range_text(*options.range) + " " +
                      extent_text(points.wave));
    }
    fail(place, "no points remain: every point" +
                    std::string(options.range ? " in the range" : "") +
                    " has a NaN wavelength or flux (a NaN, null or masked value), and --drop-nan "
                    "leaves such points out");
  }

  const KeywordChain keywords(file.keywords(), hdu == 0 ? nullptr : &primary);
  spectrum.header = header_from_keywords(keywords, place, options.note);
  spectrum.header.point_count = static_cast<std::int32_t>(spectrum.x.size());
  spectrum.wave_unit = points.wave_unit;
  spectrum.flux_unit = points.flux_unit;
  return spectrum;
}

void import_spectrum(const std::string& in, const std::string& out, const ImportOptions& options) {
  const ImportedSpectrum spectrum = read_fits_spectrum(in, options);
  if (out.empty()) fail(FitsPlace{"\"\""}, "the output file name is empty");
  // The result channel writes the file by the rules the tool's result follows.
  struct stat existing {};
  if (::stat(out.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    fail(FitsPlace{out}, "the name is a directory");
  }
  try {
    const auto channels = std::make_unique<ChannelTable>();
    write_spectrum(*channels, result_channel, out, spectrum.header, spectrum.x, spectrum.y,
                   unit_annotation(spectrum));
  } catch (const IoFailure& failure) {
    MessageText reason;
    reason.append("cannot write the spectrum file: ").append(failure.message());
    fail(FitsPlace{out}, reason);
  }
}

}  // namespace fluxcombiner::fits
