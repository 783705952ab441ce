#pragma once

#include <cstddef>
#include <span>

#include "stacking/internal/rising_input.hpp"
#include "stacking/stack.hpp"

namespace fluxcombiner::stacking::internal {

// One input's resampled value at a grid point, or none.
struct Sample {
  bool present = false;
  long double value = 0.0L;
  long double variance = 0.0L;
};

// One input resampled onto a rising grid, point by point in rising order: a cursor into the
// input that only moves forward, so that a whole pass costs O(n + M).
class Resampler {
 public:
  Resampler(const RisingInput& input, Resampling mode, bool is_grid) noexcept
      : input_(&input), mode_(mode), is_grid_(is_grid) {}

  // The value at grid point m; m rises from call to call.
  Sample at(std::span<const float> grid, std::size_t m) noexcept;

 private:
  Sample lower_end(long double x) noexcept;
  Sample linear(long double x) noexcept;
  Sample flux_conserving(long double lo, long double hi) noexcept;

  const RisingInput* input_;
  Resampling mode_;
  bool is_grid_;
  std::size_t cursor_ = 0;
};

}  // namespace fluxcombiner::stacking::internal
