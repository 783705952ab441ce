#pragma once

#include <array>
#include <cstddef>

namespace fluxcombiner {

// Points each spectrum of a run can hold.
inline constexpr int max_points = 2068;

// One column of the working store. Position p (1 to max_points) is element p - 1.
using PointColumn = std::array<float, max_points>;

// The run's fixed working store: the two input spectra and the merged result.
struct WorkingStore {
  PointColumn first_x;
  PointColumn first_y;
  PointColumn second_x;
  PointColumn second_y;
  PointColumn merged_x;
  PointColumn merged_y;
};

}  // namespace fluxcombiner
