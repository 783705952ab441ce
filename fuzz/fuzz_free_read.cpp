// The free-form reader on any bytes: reads of mixed items until a failure or the end of
// the file. A crash, a sanitizer report, a leak or a hang is a finding.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "record_io/record_io.hpp"

using namespace fluxcombiner;

namespace {

// The input lives in an in-memory file reached by its /proc path, so that the channel
// opens it like any other file.
int memory_file = -1;
std::string memory_file_name;

// The channel table of every pass.
ChannelTable channels;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (memory_file < 0) {
    memory_file = ::memfd_create("fuzz_free_read", 0);
    memory_file_name = "/proc/self/fd/" + std::to_string(memory_file);
  }
  if (::ftruncate(memory_file, 0) != 0) return 0;
  if (::pwrite(memory_file, data, size, 0) != static_cast<ssize_t>(size)) return 0;

  std::int32_t count = 0;
  float real = 0.0f;
  FixedText<9> text9;
  FixedText<3> text3;
  FixedText<60> name;
  try {
    channels.open_channel(first_spectrum_channel, memory_file_name, Access::read);
    // A spectrum header's items, a control file's, and point records.
    channels.read_free(first_spectrum_channel,
                       {count, text9, text9, text3, real, text3, real, text3, real, text9});
    channels.read_free(first_spectrum_channel, {name});
    channels.read_free(first_spectrum_channel, {real});
    for (int k = 0; k < 1000; ++k) channels.read_free(first_spectrum_channel, {real, real});
    channels.close_channel(first_spectrum_channel);
  } catch (const IoFailure& failure) {
    // Every failure must say something.
    if (failure.message().empty()) __builtin_trap();
  }
  channels.release_all_channels();
  return 0;
}
