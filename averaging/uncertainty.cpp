#include "averaging/uncertainty.hpp"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace fluxcombiner {

static_assert(LDBL_MANT_DIG == 64, "long double must be the x86 80-bit extended format");

float merged_uncertainty(UncertaintyForm form, float first_weight, float first_uncertainty,
                         float second_weight, float second_uncertainty) noexcept {
  const long double w1 = first_weight;
  const long double w2 = second_weight;
  const long double u1 = first_uncertainty;
  const long double u2 = second_uncertainty;
  const long double weights = w1 + w2;
  switch (form) {
    case UncertaintyForm::standard_deviation:
      return static_cast<float>(std::sqrt(w1 * w1 * (u1 * u1) + w2 * w2 * (u2 * u2)) /
                                std::fabs(weights));
    case UncertaintyForm::variance:
      return static_cast<float>((w1 * w1 * u1 + w2 * w2 * u2) / (weights * weights));
    case UncertaintyForm::inverse_variance:
      return static_cast<float>((weights * weights) / (w1 * w1 / u1 + w2 * w2 / u2));
  }
  return std::nanf("");
}

void propagate_uncertainty(UncertaintyForm form, std::span<const float> first,
                           std::span<const float> second, std::span<const std::int64_t> interval,
                           float first_weight, float second_weight,
                           std::span<float> merged) noexcept {
  for (std::size_t i = 0; i < interval.size(); ++i) {
    const std::int64_t j = interval[i];
    if (j < 0) continue;
    merged[i] = merged_uncertainty(form, first_weight, first[i], second_weight,
                                   second[static_cast<std::size_t>(j)]);
  }
}

}  // namespace fluxcombiner
