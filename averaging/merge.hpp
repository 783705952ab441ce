#pragma once

#include <cstdint>

#include "averaging/working_store.hpp"

namespace fluxcombiner {

// For each position i from 2 to first_count - 1 whose abscissa lies in an interval
// (second_x[j], second_x[j + 1]] of the second spectrum, sets merged_x[i] = first_x[i] and
// merged_y[i] = (w1 * first_y[i] + w2 * second_y[j]) / (w1 + w2), evaluated in extended
// precision and rounded to single precision once. Where several intervals bracket the
// abscissa, the last one (largest j) decides. Other positions are left as they are.
void merge_spectra(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                   float first_weight, float second_weight) noexcept;

// The same result by the plain definition: every interval tested for every position, in
// ascending order, each match overwriting the last. The reference for tests and
// benchmarks.
void merge_spectra_by_scan(WorkingStore& store, std::int32_t first_count, std::int32_t second_count,
                           float first_weight, float second_weight) noexcept;

}  // namespace fluxcombiner
