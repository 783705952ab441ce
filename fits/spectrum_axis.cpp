#include "fits/spectrum_axis.hpp"

#include <algorithm>
#include <cmath>

#include "fits/units.hpp"

namespace fluxcombiner::fits {

bool reverse_if_falling(HduPoints& points, std::optional<Uncertainty>& uncertainty) {
  const std::vector<float>& wave = points.wave;
  bool have_first = false;
  float first = 0;
  float last = 0;
  for (float w : wave) {
    if (!std::isfinite(w)) continue;
    if (have_first && w > last) return false;
    if (!have_first) first = w;
    have_first = true;
    last = w;
  }
  if (!have_first || !(first > last)) return false;
  std::reverse(points.wave.begin(), points.wave.end());
  std::reverse(points.flux.begin(), points.flux.end());
  if (uncertainty) std::reverse(uncertainty->values.begin(), uncertainty->values.end());
  return true;
}

void air_to_vacuum(std::vector<float>& wave, const std::string& unit) {
  const UnitCheck check = unit_factor(unit, "um");
  long double to_um = 1e-4L;  // from Angstrom, where the unit does not convert
  if (check.factor) {
    to_um = check.factor->power_of_ten ? std::pow(10.0L, *check.factor->power_of_ten)
                                       : static_cast<long double>(check.factor->scale);
  }
  for (float& w : wave) {
    if (!std::isfinite(w)) continue;
    const long double air = w;
    const long double sigma2 = 1 / ((air * to_um) * (air * to_um));
    const long double n = 1 + 1e-6L * (287.6155L + 1.62887L * sigma2 + 0.01360L * sigma2 * sigma2);
    w = static_cast<float>(air * n);
  }
}

}  // namespace fluxcombiner::fits
