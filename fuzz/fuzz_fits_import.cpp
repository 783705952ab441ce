// fluxcombiner-fits import and combine over a fuzzed FITS file: whatever the bytes, the
// program ends with status 0 (written) or 1 (a diagnostic), never with an uncaught
// exception, a sanitizer report or an allocation beyond the fuzzer's memory limit. Each
// input is imported twice, with the default choices and with the table columns a mask
// names, and combined with itself.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fits/command_line.hpp"

namespace {

std::filesystem::path own_directory;
std::string input_name;
std::string output_name;
std::string fits_output_name;

void remove_own_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(own_directory, ignored);
}

int run(std::initializer_list<const char*> args) {
  std::string storage[8];
  char* argv[9] = {};
  std::size_t n = 0;
  for (const char* arg : args) {
    storage[n] = arg;
    argv[n] = storage[n].data();
    ++n;
  }
  return fluxcombiner::fits::run_fits_program(static_cast<int>(n), argv);
}

}  // namespace

// CFITSIO sizes some of its own allocations from a damaged header (petabytes, for a card
// broken in the middle) and reports a failed allocation as its MEMORY_ALLOCATION error, which
// the program turns into a diagnostic. Allocations that fail return null here, as they do
// outside the sanitizer, instead of ending the run.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (own_directory.empty()) {
    // A directory of its own, named by absolute paths: the fuzzer's working directory,
    // where it leaves what it finds, stays the current one.
    char pattern[] = "/tmp/fuzz_fits_import-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    own_directory = pattern;
    input_name = (own_directory / "in.fits").string();
    output_name = (own_directory / "out.dat").string();
    fits_output_name = (own_directory / "out.fits").string();
    std::atexit(remove_own_directory);
  }
  {
    std::ofstream out(input_name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  for (const int status :
       {run({"fluxcombiner-fits", "import", input_name.c_str(), output_name.c_str()}),
        run({"fluxcombiner-fits", "import", input_name.c_str(), output_name.c_str(),
             "--mask-column", "AND_MASK", "--drop-nan"}),
        run({"fluxcombiner-fits", "combine", input_name.c_str(), input_name.c_str(),
             fits_output_name.c_str(), "--weights", "1", "0.5"})}) {
    if (status != 0 && status != 1) __builtin_trap();
  }
  std::error_code ignored;
  std::filesystem::remove(output_name, ignored);
  std::filesystem::remove(fits_output_name, ignored);
  return 0;
}
