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

// A bracketing interval j (0-based) is (x[j], x[j + 1]]; only an interval with
// x[j] < x[j + 1] brackets anything. The abscissae of the second spectrum fall into one
// of these cases, told apart in one pass before the merge:
enum class Order {
  rising,   // never decreasing: the intervals are disjoint
  falling,  // never increasing: every interval is empty
  sparse,   // at most `sparse_capacity` intervals are not empty
  general,  // anything else
};

constexpr std::size_t sparse_capacity = 32;

struct SecondAbscissae {
  const float* x;
  std::ptrdiff_t count;
  Order order;
  std::size_t open_count;  // for Order::sparse: the non-empty intervals, in ascending order
  std::int32_t open[sparse_capacity];
};

SecondAbscissae classify(const float* x, std::ptrdiff_t count) noexcept {
  SecondAbscissae s{x, count, Order::general, 0, {}};
  bool rising = true;
  bool falling = true;
  for (std::ptrdiff_t j = 0; j + 1 < count; ++j) {
    rising &= x[j] <= x[j + 1];
    falling &= x[j] >= x[j + 1];
    if (x[j] < x[j + 1]) {
      if (s.open_count < sparse_capacity) s.open[s.open_count] = static_cast<std::int32_t>(j);
      ++s.open_count;
    }
  }
  if (falling) {  // also when every abscissa is equal, or there are no intervals
    s.order = Order::falling;
  } else if (rising) {
    s.order = Order::rising;
  } else if (s.open_count <= sparse_capacity) {
    s.order = Order::sparse;
  }
  return s;
}

bool brackets(const float* x, std::ptrdiff_t j, float v) noexcept {
  return x[j] < v && v <= x[j + 1];
}

// Rising abscissae: the only candidate is the interval that ends at k, the first abscissa
// not below `v`. Neighbouring points of the first spectrum usually have neighbouring k,
// so the last k is tried first and then its next two.
std::ptrdiff_t bracket_in_rising(const float* x, std::ptrdiff_t count, float v,
                                 std::ptrdiff_t& hint) noexcept {
  if (!(v == v)) return none;  // a NaN is never bracketed
  auto is_first_not_below = [&](std::ptrdiff_t k) {
    return (k == 0 || x[k - 1] < v) && (k == count || !(x[k] < v));
  };
  std::ptrdiff_t k = hint;
  if (!is_first_not_below(k)) {
    if (k + 1 <= count && is_first_not_below(k + 1)) {
      k += 1;
    } else if (k + 2 <= count && is_first_not_below(k + 2)) {
      k += 2;
    } else {
      k = std::lower_bound(x, x + count, v) - x;
    }
  }
  hint = k;
  if (k == 0 || k == count) return none;
  return k - 1;
}

// Any order: the intervals are scanned from the top and the first one that brackets `v`
// is the last bracketing interval. Blocks of intervals are tested without branches.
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
    if (brackets(x, j, v)) return j;
  }
  return none;
}

std::ptrdiff_t last_bracket_sparse(const SecondAbscissae& s, float v) noexcept {
  for (std::size_t t = s.open_count; t > 0; --t) {
    if (brackets(s.x, s.open[t - 1], v)) return s.open[t - 1];
  }
  return none;
}

}  // namespace

void merge_spectra(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                   float first_weight, float second_weight) noexcept {
  if (first_count < 3 || second_count < 2) return;
  const std::ptrdiff_t n = std::min<std::ptrdiff_t>(first_count, max_points);
  const std::ptrdiff_t m = std::min<std::ptrdiff_t>(second_count, max_points);
  const SecondAbscissae second = classify(store.second_x.data(), m);
  if (second.order == Order::falling) return;  // nothing is bracketed

  std::ptrdiff_t hint = 0;
  for (std::ptrdiff_t i = 1; i + 1 < n; ++i) {
    const auto p = static_cast<std::size_t>(i);
    const float v = store.first_x[p];
    std::ptrdiff_t j = none;
    switch (second.order) {
      case Order::rising:
        j = bracket_in_rising(second.x, m, v, hint);
        break;
      case Order::sparse:
        j = last_bracket_sparse(second, v);
        break;
      case Order::general:
        j = last_bracket_scan(second.x, m - 1, v);
        break;
      case Order::falling:
        break;
    }
    if (j == none) continue;
    store.merged_x[p] = v;
    store.merged_y[p] = weighted_mean(first_weight, store.first_y[p], second_weight,
                                      store.second_y[static_cast<std::size_t>(j)]);
  }
}

void merge_spectra_by_scan(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                           float first_weight, float second_weight) noexcept {
  for (std::int32_t i = 2; i < first_count; ++i) {  // positions 2 to N - 1
    const auto p = static_cast<std::size_t>(i - 1);
    for (std::int32_t j = 1; j < second_count; ++j) {  // intervals 1 to M - 1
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
