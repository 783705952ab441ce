#include "report/spectrum_facts.hpp"

#include <cmath>

namespace fluxcombiner::report {
namespace {

void count_special(float value, std::size_t& nan, std::size_t& infinite) {
  if (std::isnan(value)) ++nan;
  if (std::isinf(value)) ++infinite;
}

}  // namespace

SpectrumFacts describe_spectrum(std::string_view name, std::int32_t count,
                                const SpectrumHeader& header, std::span<const float> x,
                                std::span<const float> y) {
  SpectrumFacts facts;
  facts.name = std::string(name);
  facts.count = count;
  facts.points = x.size();
  facts.header = header;
  for (std::size_t k = 0; k < x.size(); ++k) {
    count_special(x[k], facts.nan_x, facts.infinite_x);
    count_special(y[k], facts.nan_y, facts.infinite_y);
    if (std::isfinite(x[k])) {
      if (!facts.has_range || x[k] < facts.x_min) facts.x_min = x[k];
      if (!facts.has_range || x[k] > facts.x_max) facts.x_max = x[k];
      facts.has_range = true;
    }
  }
  // Neighbouring pairs: a pair holding a NaN neither rises nor falls.
  std::size_t rises = 0;
  std::size_t falls = 0;
  std::size_t compared = 0;
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    if (std::isnan(x[k]) || std::isnan(x[k + 1])) continue;
    ++compared;
    if (x[k] < x[k + 1]) ++rises;
    if (x[k] > x[k + 1]) ++falls;
    if (x[k] == x[k + 1]) ++facts.equal_neighbours;
  }
  if (compared == 0) {
    facts.order = Order::none;
  } else if (rises == 0 && falls == 0) {
    facts.order = Order::constant;
  } else if (falls == 0) {
    facts.order = Order::rising;
  } else if (rises == 0) {
    facts.order = Order::falling;
  } else {
    facts.order = Order::unordered;
    facts.mostly_rising = rises >= falls;
    facts.order_breaks = facts.mostly_rising ? falls : rises;
  }
  return facts;
}

}  // namespace fluxcombiner::report
