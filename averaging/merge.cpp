#include "averaging/merge.hpp"

#include <algorithm>
#include <cfloat>
#include <cstddef>

namespace fluxcombiner {

// The weighted mean is evaluated in the x86 extended format: a 64-bit significand.
static_assert(LDBL_MANT_DIG == 64, "long double must be the x86 80-bit extended format");

namespace {

// (w1 * y1 + w2 * y2) / (w1 + w2): both products, their sum, the weight sum and the
// quotient in extended precision, rounded to single precision once.
float weighted_mean(float w1, float y1, float w2, float y2) noexcept {
  const long double first = static_cast<long double>(w1) * static_cast<long double>(y1);
  const long double second = static_cast<long double>(w2) * static_cast<long double>(y2);
  const long double weights = static_cast<long double>(w1) + static_cast<long double>(w2);
  return static_cast<float>((first + second) / weights);
}

constexpr std::ptrdiff_t none = -1;

// The interval j (0-based: (x[j], x[j + 1]]) that brackets `v`, the last one where several
// do, or `none`. General order: the intervals are scanned from the top, in blocks whose
// tests have no branches, and the first block with a match is searched from its top.
std::ptrdiff_t last_bracket_scan(const float* x, std::ptrdiff_t intervals, float v) noexcept {
  constexpr std::ptrdiff_t block = 16;
  std::ptrdiff_t top = intervals;  // intervals [0, top) remain
  while (top >= block) {
    const float* lo = x + top - block;
    int hit = 0;
    for (std::ptrdiff_t t = 0; t < block; ++t) hit |= (lo[t] < v) & (v <= lo[t + 1]);
    if (hit != 0) break;
    top -= block;
  }
  for (std::ptrdiff_t j = top - 1; j >= 0; --j) {
    if (x[j] < v && v <= x[j + 1]) return j;
  }
  return none;
}

// Abscissae that never decrease: the intervals are disjoint, so the only candidate is the
// one ending at the first abscissa not below `v`.
std::ptrdiff_t bracket_in_rising(const float* x, std::ptrdiff_t count, float v) noexcept {
  if (!(v == v)) return none;  // a NaN is never bracketed
  const float* upper = std::lower_bound(x, x + count, v);
  const std::ptrdiff_t k = upper - x;
  if (k == 0 || k == count) return none;
  return k - 1;  // x[k - 1] < v <= x[k]
}

}  // namespace

void merge_spectra(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                   float first_weight, float second_weight) noexcept {
  if (first_count < 3 || second_count < 2) return;
  const std::ptrdiff_t n = std::min<std::ptrdiff_t>(first_count, max_points);
  const std::ptrdiff_t m = std::min<std::ptrdiff_t>(second_count, max_points);
  const float* sx = store.second_x.data();

  bool rising = true;
  bool falling = true;
  for (std::ptrdiff_t j = 0; j + 1 < m; ++j) {
    rising &= sx[j] <= sx[j + 1];
    falling &= sx[j] >= sx[j + 1];
  }
  // An interval (a, b] with a >= b is empty: abscissae that never increase bracket nothing.
  if (falling) return;

  for (std::ptrdiff_t i = 1; i + 1 < n; ++i) {
    const auto p = static_cast<std::size_t>(i);
    const float v = store.first_x[p];
    const std::ptrdiff_t j = rising ? bracket_in_rising(sx, m, v) : last_bracket_scan(sx, m - 1, v);
    if (j == none) continue;
    store.merged_x[p] = v;
    store.merged_y[p] = weighted_mean(first_weight, store.first_y[p], second_weight,
                                      store.second_y[static_cast<std::size_t>(j)]);
  }
}

void merge_spectra_by_scan(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                           float first_weight, float second_weight) noexcept {
  for (std::int32_t i = 2; i <= first_count - 1; ++i) {
    const auto p = static_cast<std::size_t>(i - 1);
    for (std::int32_t j = 1; j <= second_count - 1; ++j) {
      const auto q = static_cast<std::size_t>(j - 1);
      if (store.second_x[q] < store.first_x[p]) {
        if (store.first_x[p] <= store.second_x[q + 1]) {
          store.merged_x[p] = store.first_x[p];
          store.merged_y[p] =
              weighted_mean(first_weight, store.first_y[p], second_weight, store.second_y[q]);
        }
      }
    }
  }
}

}  // namespace fluxcombiner
