// The gate of the shortest real output: for every single-precision bit pattern,
// format_real writes byte for byte what std::to_chars writes for the float without a
// format, with its 'e' made capital, and Infinity, -Infinity, NaN and -NaN for the values
// without digits. All 2^32 patterns, spread over as many threads as the machine has, or
// over the count given as the only argument. Prints the first patterns that differ and
// exits with 1 when any does.

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "record_io/record_io.hpp"

namespace {

using fluxcombiner::format_real;
using fluxcombiner::real_room;

// What the writer wrote before it had a shortest form of its own.
std::string_view standard_text(float value, char (&out)[real_room]) {
  if (std::isnan(value)) return std::signbit(value) ? "-NaN" : "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char* const end = std::to_chars(out, out + real_room, value).ptr;
  const auto length = static_cast<std::size_t>(end - out);
  if (void* e = std::memchr(out, 'e', length)) *static_cast<char*>(e) = 'E';
  return {out, length};
}

bool same_text(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  char expected[real_room];
  char written[real_room];
  const std::string_view want = standard_text(value, expected);
  const char* const end = format_real(value, written);
  return want == std::string_view(written, static_cast<std::size_t>(end - written));
}

struct Differences {
  std::mutex mutex;
  std::uint64_t count = 0;
  std::vector<std::uint32_t> lowest;  // the lowest few patterns that differ, in order
};

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  if (argc == 2) {
    threads = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    if (threads == 0 || threads > 1024) {
      std::fprintf(stderr, "usage: %s [threads, 1 to 1024]\n", argv[0]);
      return 2;
    }
  } else if (argc > 2) {
    std::fprintf(stderr, "usage: %s [threads]\n", argv[0]);
    return 2;
  }

  constexpr std::uint64_t patterns = std::uint64_t{1} << 32;
  constexpr std::uint64_t block = std::uint64_t{1} << 20;
  constexpr std::size_t shown = 10;
  std::atomic<std::uint64_t> next{0};
  Differences differences;
  const auto work = [&] {
    for (std::uint64_t start = next.fetch_add(block); start < patterns;
         start = next.fetch_add(block)) {
      for (std::uint64_t p = start; p < start + block; ++p) {
        const auto bits = static_cast<std::uint32_t>(p);
        if (same_text(bits)) continue;
        const std::lock_guard<std::mutex> lock(differences.mutex);
        ++differences.count;
        auto& lowest = differences.lowest;
        lowest.insert(std::upper_bound(lowest.begin(), lowest.end(), bits), bits);
        if (lowest.size() > shown) lowest.pop_back();
      }
    }
  };

  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;

  for (const std::uint32_t bits : differences.lowest) {
    const float value = std::bit_cast<float>(bits);
    char expected[real_room];
    char written[real_room];
    const std::string_view want = standard_text(value, expected);
    const char* const end = format_real(value, written);
    std::printf("0x%08X: std::to_chars gives \"%.*s\", format_real \"%.*s\"\n",
                static_cast<unsigned>(bits), static_cast<int>(want.size()), want.data(),
                static_cast<int>(end - written), written);
  }
  std::printf("%llu of %llu bit patterns are written differently; %u threads, %.1f s\n",
              static_cast<unsigned long long>(differences.count),
              static_cast<unsigned long long>(patterns), threads, took.count());
  return differences.count == 0 ? 0 : 1;
}
