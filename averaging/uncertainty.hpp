#pragma once

#include <cstdint>
#include <span>

namespace fluxcombiner {

// How a spectrum states the uncertainty of its fluxes: as a standard deviation s (in the
// flux's unit), as a variance s^2, or as an inverse variance 1 / s^2.
enum class UncertaintyForm { standard_deviation, variance, inverse_variance };

// The uncertainty of the weighted mean (w1 y1 + w2 y2) / (w1 + w2) of two independent
// values with uncertainties u1 and u2, in the form both are given in and returned in:
//   standard deviation  sqrt(w1^2 u1^2 + w2^2 u2^2) / |w1 + w2|
//   variance            (w1^2 u1 + w2^2 u2) / (w1 + w2)^2
//   inverse variance    (w1 + w2)^2 / (w1^2 / u1 + w2^2 / u2)
// Each is evaluated from the given form directly, every step in the x86 extended format
// (a 64-bit significand), and rounded to single precision once; no value passes through
// another form on the way. IEEE rules hold throughout: an inverse variance of 0 (no
// information) gives an infinite variance term and so, with a non-zero weight, a result of
// 0; weights whose sum is zero give an infinity or a NaN, as the mean does; a NaN gives a
// NaN. Negative inputs are not checked.
float merged_uncertainty(UncertaintyForm form, float first_weight, float first_uncertainty,
                         float second_weight, float second_uncertainty) noexcept;

// The propagated uncertainty at every merged position: for each position i with
// interval[i] = j >= 0 (as merge_with_intervals sets it), merged[i] =
// merged_uncertainty(form, w1, first[i], w2, second[j]); positions with interval[i] < 0
// keep merged[i] as it was. Requires first, interval and merged to have the same size and
// every j to be below second.size(). Allocates nothing, throws nothing.
void propagate_uncertainty(UncertaintyForm form, std::span<const float> first,
                           std::span<const float> second, std::span<const std::int64_t> interval,
                           float first_weight, float second_weight,
                           std::span<float> merged) noexcept;

}  // namespace fluxcombiner
