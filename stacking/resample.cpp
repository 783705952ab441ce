// One input resampled onto the grid, by each of the three rules, with a forward cursor.

#include "stacking/internal/resample.hpp"

#include <algorithm>

namespace fluxcombiner::stacking::internal {

Sample Resampler::at(std::span<const float> grid, std::size_t m) noexcept {
  switch (mode_) {
    case Resampling::lower_end:
      if (is_grid_) {
        if (input_->unusable(m)) return {};
        return {true, input_->y(m), input_->variance(m)};
      }
      return lower_end(grid[m]);
    case Resampling::linear:
      return linear(grid[m]);
    case Resampling::flux_conserving: {
      const auto g = [&](std::size_t k) -> long double { return grid[k]; };
      return flux_conserving(bin_edge(g, grid.size(), m), bin_edge(g, grid.size(), m + 1));
    }
  }
  return {};
}

// y_j for x_j < x <= x_{j+1}.
Sample Resampler::lower_end(long double x) noexcept {
  const RisingInput& in = *input_;
  std::size_t& j = cursor_;
  while (j + 1 < in.size() && in.x(j + 1) < x) ++j;
  if (j + 1 >= in.size() || !(in.x(j) < x)) return {};
  if (in.unusable(j)) return {};
  return {true, in.y(j), in.variance(j)};
}

// The straight line between x_j <= x < x_{j+1}; y_{n-1} at x = x_{n-1}.
Sample Resampler::linear(long double x) noexcept {
  const RisingInput& in = *input_;
  std::size_t& j = cursor_;
  while (j + 1 < in.size() && in.x(j + 1) <= x) ++j;
  if (!(in.x(j) <= x)) return {};  // below the input
  if (j + 1 == in.size() && !(x == in.x(j))) return {};
  const long double t = j + 1 == in.size() ? 0.0L : (x - in.x(j)) / (in.x(j + 1) - in.x(j));
  if (t == 0.0L) {
    if (in.unusable(j)) return {};
    return {true, in.y(j), in.variance(j)};
  }
  if (in.unusable(j) || in.unusable(j + 1)) return {};
  const long double r = in.y(j) + t * (in.y(j + 1) - in.y(j));
  const long double v = ((1.0L - t) * (1.0L - t)) * in.variance(j) + (t * t) * in.variance(j + 1);
  return {true, r, v};
}

// The mean over the output bin [lo, hi] of the input's bins, weighted by their overlaps.
Sample Resampler::flux_conserving(long double lo, long double hi) noexcept {
  const RisingInput& in = *input_;
  const std::size_t n = in.size();
  const auto x = [&](std::size_t k) { return in.x(k); };
  if (!(lo >= bin_edge(x, n, 0)) || !(hi <= bin_edge(x, n, n))) return {};
  std::size_t& k = cursor_;
  while (k + 1 < n && bin_edge(x, n, k + 1) <= lo) ++k;
  long double a = 0.0L;
  long double b = 0.0L;
  for (std::size_t q = k; q < n; ++q) {
    const long double left = bin_edge(x, n, q);
    if (!(left < hi)) break;
    const long double right = bin_edge(x, n, q + 1);
    const long double ov = std::min(hi, right) - std::max(lo, left);
    if (!(ov > 0.0L)) continue;
    if (in.unusable(q)) return {};
    a += ov * in.y(q);
    b += (ov * ov) * in.variance(q);
  }
  const long double width = hi - lo;
  return {true, a / width, b / (width * width)};
}

}  // namespace fluxcombiner::stacking::internal
