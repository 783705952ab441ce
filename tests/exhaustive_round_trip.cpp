// Every single-precision bit pattern, written as write_free writes a real and read back
// by the free-form scanner, gives back the same value: the same bits, or for a NaN a NaN
// of the same sign (payloads are not kept). All 2^32 patterns are tried, spread over as
// many threads as the machine has, or over the count given as the only argument. Prints
// the first patterns that fail and exits with 1 when any does.

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "record_io/free_scan.hpp"
#include "record_io/record_io.hpp"

namespace {

using fluxcombiner::format_real;
using fluxcombiner::real_room;
using fluxcombiner::scan_real;
using fluxcombiner::ScanError;
using fluxcombiner::ScanResult;

bool comes_back(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  char text[real_room];
  const char* const end = format_real(value, text);
  // Where the scan leaves the value alone, the check below sees this, which differs from
  // `value` in its sign.
  float back = std::bit_cast<float>(~bits);
  const ScanResult scanned = scan_real(text, end, back);
  if (scanned.ec != ScanError::none || scanned.ptr != end) return false;
  if (std::isnan(value)) return std::isnan(back) && std::signbit(back) == std::signbit(value);
  return std::bit_cast<std::uint32_t>(back) == bits;
}

struct Failures {
  std::mutex mutex;
  std::uint64_t count = 0;
  std::vector<std::uint32_t> first;  // the lowest few patterns that failed, in order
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
  constexpr std::uint64_t block = std::uint64_t{1} << 20;  // patterns a thread takes at once
  constexpr std::size_t shown = 10;
  std::atomic<std::uint64_t> next{0};
  Failures failures;
  const auto work = [&] {
    std::uint64_t start = 0;
    while ((start = next.fetch_add(block)) < patterns) {
      for (std::uint64_t p = start; p < start + block; ++p) {
        const auto bits = static_cast<std::uint32_t>(p);
        if (comes_back(bits)) continue;
        const std::lock_guard<std::mutex> lock(failures.mutex);
        ++failures.count;
        auto& first = failures.first;
        first.insert(std::upper_bound(first.begin(), first.end(), bits), bits);
        if (first.size() > shown) first.pop_back();
      }
    }
  };

  const auto began = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;

  for (const std::uint32_t bits : failures.first) {
    char text[real_room];
    const char* const end = format_real(std::bit_cast<float>(bits), text);
    std::printf("0x%08X written as \"%.*s\" does not read back to the same value\n",
                static_cast<unsigned>(bits), static_cast<int>(end - text), text);
  }
  std::printf("%llu of %llu bit patterns do not come back; %u threads, %.1f s\n",
              static_cast<unsigned long long>(failures.count),
              static_cast<unsigned long long>(patterns), threads, took.count());
  return failures.count == 0 ? 0 : 1;
}
