#include "report/merge_facts.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fluxcombiner::report {
namespace {

// The intervals (x[j], x[j + 1]] of a second spectrum that can hold a value, those that
// rise (a fall, an equal pair or a NaN holds nothing), as their sorted lower and upper
// ends. Since lower < upper for each, the intervals holding v are those with lower < v,
// less those with upper < v: two binary searches count them, in any order of the
// abscissae.
class HolderCount {
 public:
  explicit HolderCount(std::span<const float> x) {
    for (std::size_t j = 0; j + 1 < x.size(); ++j) {
      if (x[j] < x[j + 1]) {
        lower_.push_back(x[j]);
        upper_.push_back(x[j + 1]);
      }
    }
    std::sort(lower_.begin(), lower_.end());
    std::sort(upper_.begin(), upper_.end());
  }

  // How many intervals hold v (not a NaN).
  std::size_t operator()(float v) const { return below(lower_, v) - below(upper_, v); }

 private:
  static std::size_t below(const std::vector<float>& ends, float v) {
    return static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), v) - ends.begin());
  }
  std::vector<float> lower_;
  std::vector<float> upper_;
};

// The intervals holding v, found by testing each in turn, for the points listed.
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
  const HolderCount holders(second_x);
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
    const std::size_t count = holders(first_x[p]);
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
