#pragma once

#include <cstdint>
#include <span>

namespace fluxcombiner {

// The value `interval` holds at a position that no interval of the second spectrum brackets.
inline constexpr std::int64_t no_interval = -1;

// The merge of a first spectrum of N points with a second of M points, for arrays of any
// length, telling which interval of the second spectrum each position took.
//
// For each position i from 1 to N - 2 (0-based: the first and last points are left out)
// whose abscissa lies in an interval (second_x[j], second_x[j + 1]] of the second spectrum,
// with j the last such interval (largest j), sets
//   merged_y[i] = (w1 * first_y[i] + w2 * second_y[j]) / (w1 + w2),
// evaluated in extended precision and rounded to single precision once, and interval[i] = j.
// Every other position, including 0 and N - 1 and every NaN abscissa, gets
// interval[i] = no_interval and keeps its merged_y as it was (a caller fills merged_y with
// what an unmerged point shows: NaN, or zero as the tool writes it). This is the merge that
// merge_points does, position by position and bit for bit; the merged abscissa is first_x[i].
//
// Requires first_y, merged_y and interval to have first_x.size() elements, and second_y
// second_x.size(). Within max_points points each nothing is allocated; beyond it, a second
// spectrum whose abscissae are far from sorted is handled by a sweep in O((N + M) log N)
// that allocates working arrays of N elements, and may throw std::bad_alloc.
void merge_with_intervals(std::span<const float> first_x, std::span<const float> first_y,
                          std::span<const float> second_x, std::span<const float> second_y,
                          float first_weight, float second_weight, std::span<float> merged_y,
                          std::span<std::int64_t> interval);

}  // namespace fluxcombiner
