#include "fits/quality.hpp"

#include <array>
#include <string_view>

namespace fluxcombiner::fits {
namespace {

constexpr std::array<std::string_view, 4> quality_names = {"QUAL", "QUALITY", "DQ", "MASK"};

bool is_quality_name(std::string_view name) {
  for (std::string_view known : quality_names) {
    if (same_name(known, name)) return true;
  }
  return false;
}

std::vector<char> flags(const Values& values) {
  std::vector<char> bad(values.value.size());
  for (std::size_t k = 0; k < bad.size(); ++k) {
    bad[k] = values.null[k] != 0 || values.value[k] != 0 ? 1 : 0;
  }
  return bad;
}

bool one_dimensional(const std::vector<long long>& axes, long long count) {
  if (axes.empty() || axes.front() != count) return false;
  for (std::size_t k = 1; k < axes.size(); ++k) {
    if (axes[k] != 1) return false;
  }
  return true;
}

}  // namespace

std::optional<Quality> read_quality(FitsFile& file, const ColumnChoice& columns, std::size_t count,
                                    std::vector<std::string>* not_used) {
  const int hdu = file.place().hdu;
  const auto n = static_cast<long long>(count);
  std::optional<Quality> found;
  const auto skip = [&](const std::string& what, const std::string& why) {
    if (not_used != nullptr) not_used->push_back(what + " (" + why + ")");
  };
  if (file.kind() == HduKind::binary_table) {
    const std::vector<Column> list = file.columns();
    const std::string flux_name = columns.flux.empty() ? "FLUX" : columns.flux;
    const Column* flux = nullptr;
    for (const Column& column : list) {
      if (same_name(column.name, flux_name)) {
        flux = &column;
        break;
      }
    }
    for (const Column& column : list) {
      if (!is_quality_name(column.name)) continue;
      if (!columns.mask.empty() && same_name(column.name, columns.mask)) continue;
      const std::string what = "column " + column.name;
      if (found) {
        skip(what, "another quality column; " + found->source + " is used");
      } else if (!column.numeric() && !column.logical()) {
        skip(what, "it holds neither numbers nor logical values");
      } else if (flux == nullptr || column.repeat != flux->repeat) {
        skip(what, "not of the flux column's shape");
      } else {
        found = Quality{flags(file.read_column(column, n)), what};
      }
    }
    return found;
  }
  for (int other = 0; other < file.hdu_count(); ++other) {
    if (other == hdu) continue;
    file.select(other);
    const Keyword* name = file.keywords().find("EXTNAME");
    if (name == nullptr || !is_quality_name(name->text())) continue;
    const std::string what = "HDU " + std::to_string(other) + " (EXTNAME = '" + name->text() + "')";
    if (found) {
      skip(what, "another quality extension; " + found->source + " is used");
    } else if (file.kind() != HduKind::image || !one_dimensional(file.image_axes(), n)) {
      skip(what,
           "not a one-dimensional image of the spectrum's " + std::to_string(count) + " pixels");
    } else {
      found = Quality{flags(file.read_image(n)), what};
    }
  }
  file.select(hdu);
  return found;
}

}  // namespace fluxcombiner::fits
