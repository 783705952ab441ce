#include "fits/spectrum_export.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "averaging/working_store.hpp"
#include "fits/header_mapping.hpp"
#include "fits/replacement_file.hpp"
#include "fits/result_text.hpp"
#include "fits/spectrum_table.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::fits {

std::string fits_table(const SpectrumHeader& header, std::span<const float> x,
                       std::span<const float> y, const FitsPlace& place,
                       const ExportOptions& options, bool four_digits,
                       std::span<const std::uint8_t> mask) {
  SpectrumTable table;
  for (const HeaderCard& card : cards_from_header(header, place, four_digits)) {
    table.cards.push_back(card_image(card));
  }
  table.columns.push_back({"WAVELENGTH", options.wave_unit, x});
  table.columns.push_back({"FLUX", options.flux_unit, y});
  table.mask = mask;
  table.mask_comment = "1: the result holds no point here (0 0)";
  return fits_table_bytes(table, place);
}

void export_spectrum(const std::string& in, const std::string& out, const ExportOptions& options) {
  const FitsPlace place{out};
  if (auto result = read_result_file(in)) {
    std::vector<float> x;
    std::vector<float> y;
    std::vector<std::uint8_t> mask;
    for (std::size_t k = 0; k < result->x.size(); ++k) {
      const bool unmerged = std::bit_cast<std::uint32_t>(result->x[k]) == 0 &&
                            std::bit_cast<std::uint32_t>(result->y[k]) == 0;
      if (unmerged && !options.keep_unmerged) continue;
      x.push_back(unmerged ? NAN : result->x[k]);
      y.push_back(unmerged ? NAN : result->y[k]);
      mask.push_back(unmerged ? 1 : 0);
    }
    if (!options.keep_unmerged) mask.clear();
    result->header.point_count = static_cast<std::int32_t>(x.size());
    const std::string bytes = fits_table(result->header, x, y, place, options, true, mask);
    write_file_replacing(out, bytes);
    return;
  }
  SpectrumHeader header;
  PointColumn x{};
  PointColumn y{};
  std::int32_t count = 0;
  {
    // The table releases its channels when it goes, after a failure too.
    const auto channels = std::make_unique<ChannelTable>();
    count = read_spectrum(*channels, first_spectrum_channel, in, header, x, y, Missing::fail);
  }
  const std::size_t points = stored_points(count);
  const std::string bytes =
      fits_table(header, std::span(x).first(points), std::span(y).first(points), place, options);
  write_file_replacing(out, bytes);
}

}  // namespace fluxcombiner::fits
