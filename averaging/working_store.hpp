#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace fluxcombiner {

// Points each spectrum of a run can hold.
inline constexpr int max_points = 2068;

// The positions that a count fills: none for a count of zero or less. Spectrum input never
// leaves a count above max_points; a larger one is taken as max_points, so that no stage
// can touch a position outside the store whatever count it is handed.
constexpr std::size_t stored_points(std::int32_t count) noexcept {
  return static_cast<std::size_t>(std::clamp<std::int32_t>(count, 0, max_points));
}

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
