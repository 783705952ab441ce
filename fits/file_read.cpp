#include "fits/file_read.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fluxcombiner::fits {

std::string read_up_to(int fd, std::size_t most, const FitsPlace& place) {
  std::string bytes;
  char buffer[1 << 16];
  while (bytes.size() < most) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      fail(place, std::string("cannot read the file: ") + std::strerror(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace fluxcombiner::fits
