#pragma once

#include <cstdint>

#include "averaging/working_store.hpp"

namespace fluxcombiner::testing {

// The merge by its plain definition: every interval tested for every position, in
// ascending order, each match overwriting the last. The reference that the merge is
// compared with, bit for bit.
void merge_by_scan(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                   float first_weight, float second_weight) noexcept;

}  // namespace fluxcombiner::testing
