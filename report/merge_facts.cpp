#include "report/merge_facts.hpp"

#include <cmath>

namespace fluxcombiner::report {
namespace {

// How many intervals (x[j], x[j + 1]] hold v, tested without branches.
std::size_t holders(std::span<const float> x, float v) {
  std::size_t count = 0;
  for (std::size_t j = 0; j + 1 < x.size(); ++j) {
    count += static_cast<std::size_t>((x[j] < v) & (v <= x[j + 1]));
  }
  return count;
}

MultiplyHeld list_holders(std::span<const float> x, std::size_t position, float v,
                          std::size_t count) {
  MultiplyHeld held;
  held.position = position;
  held.x = v;
  held.interval_count = count;
  for (std::size_t j = 0; j + 1 < x.size(); ++j) {
    if (x[j] < v && v <= x[j + 1]) {
      const Interval interval{j + 1, x[j], x[j + 1]};
      if (held.intervals.size() < intervals_listed) held.intervals.push_back(interval);
      held.deciding = interval;
    }
  }
  return held;
}

}  // namespace

MergeFacts describe_merge(std::span<const float> first_x, std::span<const float> second_x,
                          std::span<const float> merged_y, std::span<const std::uint8_t> merged) {
  MergeFacts facts;
  const std::size_t n = first_x.size();
  if (n < 3) return facts;
  facts.interior = n - 2;
  for (std::size_t p = 1; p + 1 < n; ++p) {  // 0-based: every point but the first and last
    const std::size_t position = p + 1;
    if (merged[p] == 0) {
      ++facts.zero_filled;
      auto& stretches = facts.zero_filled_stretches;
      if (!stretches.empty() && stretches.back().last_position + 1 == position) {
        stretches.back().last_position = position;
        stretches.back().x_to = first_x[p];
      } else {
        stretches.push_back(Stretch{position, position, first_x[p], first_x[p]});
      }
      continue;
    }
    ++facts.merged;
    if (std::isnan(merged_y[p])) ++facts.merged_nan;
    if (std::isinf(merged_y[p])) ++facts.merged_infinite;
    const std::size_t count = holders(second_x, first_x[p]);
    if (count > 1) {
      if (facts.multiply_held < multiply_held_listed) {
        facts.multiply_held_first.push_back(list_holders(second_x, position, first_x[p], count));
      }
      ++facts.multiply_held;
    }
  }
  return facts;
}

}  // namespace fluxcombiner::report
