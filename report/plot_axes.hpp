#pragma once

// The axes of the picture: a domain with some room around the data, tick marks at round
// values, and a common power of ten for values too small or too large to label whole.

#include <string>
#include <vector>

namespace fluxcombiner::report {

struct Axis {
  double lo = 0.0;  // the domain drawn
  double hi = 1.0;
  std::vector<double> ticks;  // round values inside the domain, ascending
  int decimals = 0;           // digits after the point in the labels
  int exponent = 0;           // labels show value / 10^exponent; 0 when not scaled
};

// An axis over the data range [lo, hi] (lo <= hi, both finite), widened on each side by
// `margin` times its width, with about `target_ticks` ticks at 1, 2 or 5 times a power of
// ten. A range of one value is widened around it (around zero to [-1, 1]). With
// `scaled`, magnitudes from 10^6 up or below 10^-3 share a factor 10^exponent.
Axis make_axis(double lo, double hi, double margin, int target_ticks, bool scaled);

// The label of a tick value: value / 10^exponent with the axis's decimals.
std::string tick_label(const Axis& axis, double value);

}  // namespace fluxcombiner::report
