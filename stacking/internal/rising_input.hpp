#pragma once

#include <cmath>
#include <cstddef>

#include "stacking/stack.hpp"

namespace fluxcombiner::stacking::internal {

// An input read in rising wavelength: position p of the rising order is the input's own
// position p, or n - 1 - p for a falling input. Nothing is copied.
class RisingInput {
 public:
  RisingInput(const Exposure& exposure, bool falling) noexcept
      : exposure_(&exposure), n_(exposure.x.size()), falling_(falling) {}

  std::size_t size() const noexcept { return n_; }
  long double x(std::size_t p) const noexcept { return exposure_->x[at(p)]; }
  long double y(std::size_t p) const noexcept { return exposure_->y[at(p)]; }
  bool has_uncertainty() const noexcept { return !exposure_->uncertainty.empty(); }
  long double weight() const noexcept { return exposure_->weight; }

  // The sample's variance by the input's form; 0 for an input without uncertainties.
  long double variance(std::size_t p) const noexcept {
    if (!has_uncertainty()) return 0.0L;
    const long double u = exposure_->uncertainty[at(p)];
    switch (exposure_->form) {
      case UncertaintyForm::standard_deviation:
        return u * u;
      case UncertaintyForm::variance:
        return u;
      case UncertaintyForm::inverse_variance:
        return 1.0L / u;
    }
    return u;
  }

  // Whether the sample takes no part: masked, a NaN flux, or a variance that is NaN or
  // infinite.
  bool unusable(std::size_t p) const noexcept {
    const std::size_t i = at(p);
    if (!exposure_->mask.empty() && exposure_->mask[i] != 0) return true;
    if (std::isnan(exposure_->y[i])) return true;
    if (!has_uncertainty()) return false;
    const long double v = variance(p);
    return std::isnan(v) || std::isinf(v);
  }

 private:
  std::size_t at(std::size_t p) const noexcept { return falling_ ? n_ - 1 - p : p; }

  const Exposure* exposure_;
  std::size_t n_;
  bool falling_;
};

// The edges of the bins of rising samples x_0 .. x_{n-1} (n >= 2): e_0 = x_0 - (x_1 - x_0) / 2,
// e_k = (x_{k-1} + x_k) / 2, e_n = x_{n-1} + (x_{n-1} - x_{n-2}) / 2, in long double.
template <typename X>
long double bin_edge(const X& x, std::size_t n, std::size_t k) noexcept {
  if (k == 0) return x(0) - (x(1) - x(0)) / 2.0L;
  if (k == n) return x(n - 1) + (x(n - 1) - x(n - 2)) / 2.0L;
  return (x(k - 1) + x(k)) / 2.0L;
}

}  // namespace fluxcombiner::stacking::internal
