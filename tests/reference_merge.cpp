#include "reference_merge.hpp"

namespace fluxcombiner::testing {

void merge_by_scan(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                   float first_weight, float second_weight) noexcept {
  for (std::int32_t i = 2; i < first_count; ++i) {  // positions 2 to N - 1
    const auto p = static_cast<std::size_t>(i - 1);
    for (std::int32_t j = 1; j < second_count; ++j) {  // intervals 1 to M - 1
      const auto q = static_cast<std::size_t>(j - 1);
      if (store.second_x[q] < store.first_x[p]) {
        if (store.first_x[p] <= store.second_x[q + 1]) {
          const long double first =
              static_cast<long double>(first_weight) * static_cast<long double>(store.first_y[p]);
          const long double second =
              static_cast<long double>(second_weight) * static_cast<long double>(store.second_y[q]);
          const long double weights =
              static_cast<long double>(first_weight) + static_cast<long double>(second_weight);
          store.merged_x[p] = store.first_x[p];
          store.merged_y[p] = static_cast<float>((first + second) / weights);
        }
      }
    }
  }
}

}  // namespace fluxcombiner::testing
