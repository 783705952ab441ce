// A whole run over a fuzzed working directory. The input holds the two weights' lines and
// the two spectrum files, separated by lines "%%%%":
//
//   <first weight line>\n<second weight line>\n%%%%\n<first spectrum>%%%%\n<second spectrum>
//
// The names in the control file are fixed, so that a run can only touch the files of its
// own temporary directory; the weights' lines are fuzzed as they are.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "averaging/run.hpp"

namespace {

void put(const char* name, std::string_view contents) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

std::string_view next_part(std::string_view& rest) {
  constexpr std::string_view separator = "%%%%\n";
  const std::size_t at = rest.find(separator);
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + separator.size());
  return part;
}

std::string_view line(std::string_view& rest) {
  const std::size_t at = rest.find('\n');
  const std::string_view first = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  return first;
}

bool in_own_directory = false;
std::filesystem::path own_directory;

void remove_own_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(own_directory, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!in_own_directory) {
    char pattern[] = "/tmp/fuzz_run-XXXXXX";
    if (::mkdtemp(pattern) == nullptr || ::chdir(pattern) != 0) std::abort();
    own_directory = pattern;
    std::atexit(remove_own_directory);
    // The echo of the names is of no interest here (run with -close_fd_mask=2 to silence
    // the diagnostics too).
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    in_own_directory = true;
  }
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view weights = next_part(rest);
  const std::string_view first = next_part(rest);
  const std::string_view second = next_part(rest);
  const std::string_view first_weight = line(weights);
  const std::string_view second_weight = line(weights);

  std::string control = "a.dat\n";
  control.append(first_weight).append("\nb.dat\n").append(second_weight).append("\nout.dat\n");
  put("fluxcombiner.in", control);
  put("a.dat", first);
  put("b.dat", second);
  std::filesystem::remove("out.dat");

  const int status = fluxcombiner::run_fluxcombiner();
  if (status != 0 && status != 2) __builtin_trap();
  return 0;
}
