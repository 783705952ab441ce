#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The stack of N exposures of one object: each input resampled onto one output grid, the
// weighted mean of the inputs that contribute at each point, its uncertainty, rejection of
// outliers and the count of inputs used. No I/O, no state between calls; the memory taken
// grows with N + M (M the grid's points), never N x M: the stack is formed point by point,
// each input read through a cursor that only moves forward.
namespace fluxcombiner::stacking {

// How an input states the uncertainty of its fluxes (and how the result states its own):
// a standard deviation s, a variance s^2 or an inverse variance 1 / s^2.
enum class UncertaintyForm { standard_deviation, variance, inverse_variance };

// How an input is brought onto the output grid; below, x_j, y_j and v_j are the input's
// wavelengths, fluxes and variances in rising order, x a grid point, r the resampled value
// and v its variance.
//   lower_end        y_j for x_j < x <= x_{j+1}, v = v_j (the tool's rule; an input marked
//                    as the grid, StackOptions::first_is_grid, gives its own y at its own
//                    points instead, as the tool's first spectrum does)
//   linear           for x_j <= x < x_{j+1} (or x = x_{n-1}, j = n - 1, t = 0):
//                    t = (x - x_j) / (x_{j+1} - x_j); t = 0 gives r = y_j, v = v_j,
//                    else r = y_j + t * (y_{j+1} - y_j),
//                         v = ((1 - t) * (1 - t)) * v_j + (t * t) * v_{j+1}
//   flux_conserving  bin edges e_k at the midpoints (x_{k-1} + x_k) / 2, the outer edges
//                    e_0 = x_0 - (x_1 - x_0) / 2 and e_n = x_{n-1} + (x_{n-1} - x_{n-2}) / 2;
//                    the grid's edges E_m likewise. An output bin [E_m, E_{m+1}] with
//                    E_m >= e_0 and E_{m+1} <= e_n gets, over the input bins k that overlap
//                    it by ov_k = min(E_{m+1}, e_{k+1}) - max(E_m, e_k) > 0, k rising:
//                      a = 0; a += ov_k * y_k;          r = a / (E_{m+1} - E_m)
//                      b = 0; b += (ov_k * ov_k) * v_k; v = b / ((E_{m+1} - E_m) * (E_{m+1} - E_m))
// Outside an input's range (no bracketing interval; an output bin not wholly inside its
// edges) the input contributes nothing at that point. An input contributes nothing either
// where a sample that enters r with a non-zero coefficient is masked, has a NaN flux, or
// (for an input with uncertainties) a variance that is NaN or infinite (an inverse variance
// of 0: no information).
enum class Resampling { lower_end, linear, flux_conserving };

// The weight w_i of input i at a point: its scalar s_i (Exposure::weight), or, for
// inverse_variance, s_i / v_i with v_i its resampled variance there.
enum class Weighting { scalar, inverse_variance };

// Which of the values at a point are left out of the mean:
//   none    none
//   sigma   repeated: centre = the median of the values left (the mean of the two middle
//           ones for an even number), scale = the value's own standard deviation sqrt(v)
//           where its input carries uncertainties, else 1.4826 x the median of |r - centre|
//           over the values left; the values with r < centre - kappa_low * scale or
//           r > centre + kappa_high * scale are rejected, until a pass rejects none. A pass
//           that would leave fewer than two values rejects none, and so does one that
//           starts with two or fewer.
//   minmax  the nlow lowest and the nhigh highest values (ties in input order: the first
//           among equal values counts as the lower), where at least one value remains;
//           else none.
enum class Rejection { none, sigma, minmax };

// One input. Its wavelengths rise or fall, strictly; a falling input is read in reverse.
// Spans are borrowed for the call.
struct Exposure {
  std::span<const float> x;
  std::span<const float> y;
  std::span<const float> uncertainty = {};  // empty: none; else one per point, in `form`
  UncertaintyForm form = UncertaintyForm::standard_deviation;
  std::span<const std::uint8_t> mask = {};  // empty: none; else one per point, non-zero: masked
  float weight = 1.0f;                      // the scalar s_i
};

struct StackOptions {
  Resampling resampling = Resampling::flux_conserving;
  Weighting weighting = Weighting::scalar;
  Rejection rejection = Rejection::none;
  float kappa_low = 3.0f;
  float kappa_high = 3.0f;
  int nlow = 1;
  int nhigh = 1;
  // The grid is the first input's wavelengths in rising order (grid_of(exposures[0])):
  // for lower_end, the first input then gives its own flux at every grid point.
  bool first_is_grid = false;
  // Threads that share the grid's points (at most one per 4096 points, at most 64; 0 and 1
  // mean the calling thread alone). Each point depends on nothing but the point, so the
  // result has the same bits for any number of threads.
  unsigned threads = 1;
};

// Where the result goes: M values each. `uncertainty` empty: none is computed; else it is
// written in `form`, and every input must carry uncertainties.
struct StackOutput {
  std::span<float> flux;
  std::span<float> uncertainty = {};
  UncertaintyForm form = UncertaintyForm::standard_deviation;
  std::span<std::uint8_t> mask;
  std::span<std::int32_t> count;
};

// A refused input, grid or option; the message names the input (1-based, "spectrum 2")
// and the point (1-based) where there is one. For a refused input, input() is its 0-based
// position and reason() the message without the input's name ("the wavelength at point 3
// (2) repeats the one before it"), for callers that name their inputs otherwise.
class StackError : public std::invalid_argument {
 public:
  explicit StackError(const std::string& message) : std::invalid_argument(message) {}
  StackError(std::size_t input, const std::string& reason);
  std::optional<std::size_t> input() const noexcept { return input_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  std::optional<std::size_t> input_;
  std::string reason_;
};

// The stack, at each grid point m, every step in long double (x86 extended precision) from
// the float32 inputs, rounded to float32 once at the end:
//   1. each input i in order is resampled (Resampling), giving r_i and v_i, or nothing;
//   2. the values that contribute are rejected from (Rejection);
//   3. over the values left, i rising: W = 0, A = 0, V = 0; W += w_i; A += w_i * r_i;
//      V += (w_i * w_i) * v_i;
//   4. flux[m] = A / W; uncertainty[m] = sqrt(V) / |W| (standard deviation),
//      V / (W * W) (variance) or (W * W) / V (inverse variance); count[m] = the values left;
//      mask[m] = 1 where the count is 0 (flux and uncertainty NaN there), else 0.
// The variance v_k of an input's sample is s * s, v or 1 / iv by its form; an input without
// uncertainties has v = 0 (and Weighting::inverse_variance refuses it). IEEE rules hold
// otherwise (weights summing to 0 give an infinity or a NaN).
//
// Refused with StackError: no input; an input of fewer than two points, with arrays of
// different lengths, or with a NaN, repeated or unordered wavelength (named with its
// position in the input as given); a grid that is empty (fewer than two points for
// flux_conserving), not finite or not strictly rising; output spans not of the grid's
// size; an uncertainty asked for, or inverse-variance weights, with an input that carries
// none; negative nlow or nhigh. Allocates O(N) working space; may throw std::bad_alloc.
void stack(std::span<const Exposure> exposures, std::span<const float> grid,
           const StackOptions& options, const StackOutput& output);

// An input's wavelengths in rising order (reversed where they fall), checked as stack
// checks them; `index` is the input's 0-based position, for the message.
std::vector<float> grid_of(const Exposure& exposure, std::size_t index);

// The regular grid start, start + step, ... up to stop: the points start + k * step
// (k = 0, 1, ...), each evaluated in long double and rounded to float32 once, for every k
// with start + k * step <= stop + step / 10^6 (so that a stop that is a whole number of
// steps from start is kept despite rounding). Refused: a step that is not positive, a
// stop below start, values that are not finite, more than 10^8 points.
std::vector<float> regular_grid(double start, double stop, double step);

}  // namespace fluxcombiner::stacking
