// A regular output grid from its start, stop and step.

#include <cmath>
#include <string>

#include "stacking/stack.hpp"

namespace fluxcombiner::stacking {

std::vector<float> regular_grid(double start, double stop, double step) {
  if (!std::isfinite(start) || !std::isfinite(stop) || !std::isfinite(step)) {
    throw StackError("the grid's start, stop and step must be finite");
  }
  if (!(step > 0.0)) throw StackError("the grid's step must be positive");
  if (stop < start) throw StackError("the grid's stop lies below its start");
  const long double first = start;
  const long double last = static_cast<long double>(stop) + static_cast<long double>(step) / 1e6L;
  const long double count = std::floor((last - first) / static_cast<long double>(step)) + 1.0L;
  if (count > 1e8L) throw StackError("the grid would have more than 10^8 points");
  std::vector<float> grid;
  grid.reserve(static_cast<std::size_t>(count));
  for (long double k = 0.0L;; k += 1.0L) {
    const long double x = first + k * static_cast<long double>(step);
    if (x > last) break;
    grid.push_back(static_cast<float>(x));
  }
  return grid;
}

}  // namespace fluxcombiner::stacking
