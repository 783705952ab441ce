// The merge at full capacity (2068 and 2068 points) on four kinds of second spectrum,
// each beside the plain scan of every interval for every position.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "averaging/merge.hpp"
#include "reference_merge.hpp"

namespace fluxcombiner {
namespace {

enum class Shape { ascending, falling, shuffled, falling_but_one_pair };

WorkingStore make_store(Shape shape) {
  WorkingStore store{};
  std::mt19937 random(7);
  for (int p = 0; p < max_points; ++p) {
    store.first_x[p] = 4000.0f + 0.5f * static_cast<float>(p);
    store.first_y[p] = 1.0f + static_cast<float>(random() % 1000) / 1000.0f;
    // A grid offset from the first by a quarter step.
    store.second_x[p] = 4000.25f + 0.5f * static_cast<float>(p);
    store.second_y[p] = 1.0f + static_cast<float>(random() % 1000) / 1000.0f;
  }
  auto begin = store.second_x.begin();
  auto end = store.second_x.end();
  switch (shape) {
    case Shape::ascending:
      break;
    case Shape::falling:
      std::reverse(begin, end);
      break;
    case Shape::shuffled:
      std::shuffle(begin, end, random);
      break;
    case Shape::falling_but_one_pair:
      std::reverse(begin, end);
      std::swap(store.second_x[max_points / 2], store.second_x[max_points / 2 + 1]);
      break;
  }
  return store;
}

template <auto merge>
void run(benchmark::State& state, Shape shape) {
  WorkingStore store = make_store(shape);
  for (auto _ : state) {
    merge(store, max_points, max_points, 1.0f, 0.75f);
    benchmark::DoNotOptimize(store.merged_y.data());
    benchmark::ClobberMemory();
  }
}

void merge_fast(benchmark::State& s, Shape shape) {
  run<merge_spectra>(s, shape);
}
void merge_plain(benchmark::State& s, Shape shape) {
  run<testing::merge_by_scan>(s, shape);
}

BENCHMARK_CAPTURE(merge_fast, ascending, Shape::ascending);
BENCHMARK_CAPTURE(merge_plain, ascending, Shape::ascending);
BENCHMARK_CAPTURE(merge_fast, falling, Shape::falling);
BENCHMARK_CAPTURE(merge_plain, falling, Shape::falling);
BENCHMARK_CAPTURE(merge_fast, shuffled, Shape::shuffled);
BENCHMARK_CAPTURE(merge_plain, shuffled, Shape::shuffled);
BENCHMARK_CAPTURE(merge_fast, falling_but_one_pair, Shape::falling_but_one_pair);
BENCHMARK_CAPTURE(merge_plain, falling_but_one_pair, Shape::falling_but_one_pair);

}  // namespace
}  // namespace fluxcombiner
