#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// Points held by more than one interval that are listed, and intervals listed for each.
inline constexpr std::size_t multiply_held_listed = 5;
inline constexpr std::size_t intervals_listed = 6;

// The facts of a merge that merge_points has done: `merged` holds its flags for the first
// spectrum's positions, merged_y its values. How many intervals of the second spectrum hold
// each merged point is counted from the sorted ends of the intervals; the intervals of the
// points listed are found by testing every interval.
MergeFacts describe_merge(std::span<const float> first_x, std::span<const float> second_x,
                          std::span<const float> merged_y, std::span<const std::uint8_t> merged);

}  // namespace fluxcombiner::report
