#include "many/arg_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "many/command_line.hpp"

namespace fluxcombiner::many {

std::vector<std::string> read_arg_file(const std::string& name, bool null_separated) {
  const bool standard_input = name == "-";
  const std::string shown_name = standard_input ? "standard input" : shown(name);
  const int fd = standard_input ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throw Refusal("cannot read the argument file " + shown_name + ": " + std::strerror(errno));
  }
  const char separator = null_separated ? '\0' : '\n';
  std::vector<std::string> names;
  std::string current;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      if (!standard_input) ::close(fd);
      throw Refusal("cannot read the argument file " + shown_name + ": " + std::strerror(error));
    }
    if (got == 0) break;
    const char* at = buffer;
    const char* const end = buffer + got;
    while (at < end) {
      const char* stop =
          static_cast<const char*>(std::memchr(at, separator, static_cast<std::size_t>(end - at)));
      const char* piece_end = stop == nullptr ? end : stop;
      if (!null_separated &&
          std::memchr(at, '\0', static_cast<std::size_t>(piece_end - at)) != nullptr) {
        if (!standard_input) ::close(fd);
        throw Refusal("the argument file " + shown_name +
                      " holds a NUL byte: names separated by NUL bytes need -0 (--null)");
      }
      current.append(at, piece_end);
      if (stop == nullptr) break;
      if (!current.empty()) names.push_back(std::move(current));
      current.clear();
      at = stop + 1;
    }
  }
  if (!standard_input) ::close(fd);
  if (!current.empty()) names.push_back(std::move(current));
  return names;
}

}  // namespace fluxcombiner::many
