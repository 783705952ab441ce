#include "fits/spectrum_import.hpp"

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "averaging/header_units.hpp"
#include "averaging/spectrum_output.hpp"
#include "averaging/working_store.hpp"
#include "fits/fits_file.hpp"
#include "fits/header_mapping.hpp"
#include "fits/replacement_file.hpp"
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

// The lowest and highest wavelengths that are not NaN, the first seen of equal ones.
struct Extent {
  bool any = false;
  float low = 0;
  float high = 0;
  void add(float w) {
    if (std::isnan(w)) return;
    if (!any || w < low) low = w;
    if (!any || w > high) high = w;
    any = true;
  }
};

// "(the wavelengths run from 3800 to 9197.5)", or why there are none to show.
std::string extent_text(const Extent& extent) {
  if (!extent.any) return "(every wavelength is NaN)";
  return "(the wavelengths run from " + real_text(extent.low) + " to " + real_text(extent.high) +
         ")";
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
  // The points are read part by part and only those chosen are kept, the first max_points
  // of them: the others are counted, for the diagnostic.
  const auto limit = static_cast<std::size_t>(max_points);
  std::size_t total = 0;
  Extent extent;
  std::size_t in_range = 0;
  std::size_t chosen = 0;
  ImportedSpectrum spectrum;
  PointParts parts;
  // Without a range or --drop-nan every point is kept: too many fail before any flux is read.
  parts.wants_flux = [&](long long count) {
    total = static_cast<std::size_t>(count);
    return options.range || options.drop_nan || total <= limit;
  };
  parts.wavelengths = [&](std::span<const float> wave) {
    for (const float w : wave) extent.add(w);
  };
  parts.points = [&](std::span<const float> wave, std::span<const float> flux) {
    for (std::size_t k = 0; k < wave.size(); ++k) {
      const float x = wave[k];
      const float y = flux[k];
      extent.add(x);
      if (options.range && !(options.range->low <= x && x <= options.range->high)) continue;
      ++in_range;
      if (options.drop_nan && (std::isnan(x) || std::isnan(y))) continue;
      if (++chosen > limit) continue;
      spectrum.x.push_back(x);
      spectrum.y.push_back(y);
    }
  };
  HduPoints points = scan_hdu_points(file, options.columns, options.wave_unit, parts);
  inherit_flux_unit(points, file, hdu == 0 ? nullptr : &primary);
  if (!options.range && !options.drop_nan && total > limit) {
    fail(place, "the spectrum has " + std::to_string(total) + " points, more than the " + capacity +
                    " a spectrum file can hold; choose a part of at most " + capacity +
                    " points with --range LOW:HIGH " + extent_text(extent));
  }
  if (chosen > limit) {
    const std::string count = std::to_string(chosen);
    if (options.range) {
      fail(place, count + " points lie in the range " + range_text(*options.range) +
                      ", more than the " + capacity +
                      " a spectrum file can hold; choose a narrower range with --range LOW:HIGH");
    }
    fail(place, "the spectrum has " + count + " points, more than the " + capacity +
                    " a spectrum file can hold; choose a part of at most " + capacity +
                    " points with --range LOW:HIGH " + extent_text(extent));
  }
  if (spectrum.x.empty()) {
    if (in_range == 0 && options.range) {
      fail(place,
           "no point lies in the range " + range_text(*options.range) + " " + extent_text(extent));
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
  refuse_output_over_input(out, {in});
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
