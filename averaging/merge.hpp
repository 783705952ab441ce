#pragma once

#include <cstdint>
#include <span>

#include "averaging/working_store.hpp"

namespace fluxcombiner {

// The merge of a first spectrum of N points with a second of M points, for arrays of any
// length. For each position i from 1 to N - 2 (0-based: the first and last points are
// left out) whose abscissa lies in an interval (second_x[j], second_x[j + 1]] of the
// second spectrum, sets merged_x[i] = first_x[i] and
// merged_y[i] = (w1 * first_y[i] + w2 * second_y[j]) / (w1 + w2), evaluated in extended
// precision and rounded to single precision once. Where several intervals bracket the
// abscissa, the last one (largest j) decides; a NaN abscissa is never bracketed. Other
// positions are left as they are; where `merged` is not empty, merged[i] becomes 1 at
// each position written and is left alone elsewhere.
//
// Requires first_y, merged_x and merged_y (and `merged`, unless empty) to have
// first_x.size() elements, and second_y second_x.size(). Within the run's capacity
// (max_points each) nothing is allocated and nothing is thrown. Beyond it, a second
// spectrum whose abscissae are far from sorted is handled by a sweep in O((N + M) log N)
// that allocates working arrays of N elements, and may throw std::bad_alloc.
void merge_points(std::span<const float> first_x, std::span<const float> first_y,
                  std::span<const float> second_x, std::span<const float> second_y,
                  float first_weight, float second_weight, std::span<float> merged_x,
                  std::span<float> merged_y, std::span<std::uint8_t> merged = {});

// The run's merge stage on the working store: positions 2 to first_count - 1 of the first
// spectrum against the second_count points of the second. Counts are at most max_points,
// as spectrum input leaves them; a count of zero or less holds no points.
void merge_spectra(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                   float first_weight, float second_weight) noexcept;

}  // namespace fluxcombiner
