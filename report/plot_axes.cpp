#include "report/plot_axes.hpp"

#include <cmath>
#include <cstdio>

namespace fluxcombiner::report {

Axis make_axis(double lo, double hi, double margin, int target_ticks, bool scaled) {
  Axis axis;
  if (hi == lo) {
    const double room = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.1;
    lo -= room;
    hi += room;
  } else {
    const double room = (hi - lo) * margin;
    lo -= room;
    hi += room;
  }
  axis.lo = lo;
  axis.hi = hi;

  // The step: 1, 2 or 5 times 10^power, giving about target_ticks ticks.
  const double raw = (hi - lo) / target_ticks;
  int power = static_cast<int>(std::floor(std::log10(raw)));
  const double fraction = raw / std::pow(10.0, power);
  int mantissa = 1;
  if (fraction >= 7.0) {
    mantissa = 1;
    power += 1;
  } else if (fraction >= 3.0) {
    mantissa = 5;
  } else if (fraction >= 1.5) {
    mantissa = 2;
  }
  // A negative power divides by an exact power of ten: 5 / 10 is 0.5 exactly, where
  // 5 * 0.1 is not.
  const double step =
      power >= 0 ? mantissa * std::pow(10.0, power) : mantissa / std::pow(10.0, -power);
  // Ticks as whole multiples of the step, so that no error accumulates; a tick on a bound
  // of the domain stays, whatever the rounding of the quotient.
  constexpr double slack = 1e-9;
  const double first = std::ceil(lo / step - slack);
  const double last = std::floor(hi / step + slack);
  for (double k = first; k <= last; k += 1.0) axis.ticks.push_back(k == 0.0 ? 0.0 : k * step);

  if (scaled) {
    const double largest = std::fmax(std::fabs(lo), std::fabs(hi));
    const int magnitude = static_cast<int>(std::floor(std::log10(largest)));
    if (magnitude >= 6 || magnitude < -3) axis.exponent = magnitude;
  }
  axis.decimals = power - axis.exponent < 0 ? axis.exponent - power : 0;
  return axis;
}

std::string tick_label(const Axis& axis, double value) {
  const double shown = axis.exponent == 0 ? value : value / std::pow(10.0, axis.exponent);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", axis.decimals, shown);
  // No "-0" for a value that rounds to zero.
  const std::string label = text;
  if (label.find_first_not_of("-0.") == std::string::npos && label[0] == '-')
    return label.substr(1);
  return label;
}

}  // namespace fluxcombiner::report
