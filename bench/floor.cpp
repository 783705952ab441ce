// The floor of a whole run: a process that reads the control file and both input files
// and writes an output file of the size of the result, with no parsing of numbers and no
// arithmetic. A sixth line of the control file, which fluxcombiner never reads, gives
// the size: "size N".

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>

namespace {

char control[4096];
char buffer[1 << 16];

// Reads the file whole into `into`, a buffer at a time; returns the bytes of the first.
std::size_t read_file(const char* name, char* into, std::size_t capacity) {
  const int fd = ::open(name, O_RDONLY);
  if (fd < 0) return 0;
  std::size_t first = 0;
  for (bool first_read = true;; first_read = false) {
    const ssize_t n = ::read(fd, into, capacity);
    if (n <= 0) break;
    if (first_read) first = static_cast<std::size_t>(n);
  }
  ::close(fd);
  return first;
}

}  // namespace

int main() {
  const std::size_t n = read_file("fluxcombiner.in", control, sizeof control - 1);
  // The first word of each of the first six lines, ended by NUL.
  const char* word[6] = {};
  std::size_t lines = 0;
  bool at_line_start = true;
  for (std::size_t i = 0; i < n && lines < 6; ++i) {
    if (at_line_start) word[lines++] = control + i;
    at_line_start = control[i] == '\n';
    if (control[i] == ' ' || control[i] == '\n') control[i] = '\0';
  }
  if (lines < 6) return 1;
  std::size_t size = 0;  // line 6 is "size N"
  for (const char* p = word[5] + 5; *p >= '0' && *p <= '9'; ++p) {
    size = size * 10 + static_cast<std::size_t>(*p - '0');
  }
  read_file(word[0], buffer, sizeof buffer);
  read_file(word[2], buffer, sizeof buffer);
  const int out = ::open(word[4], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  while (size > 0) {
    const std::size_t chunk = size < sizeof buffer ? size : sizeof buffer;
    if (::write(out, buffer, chunk) < 0) return 1;
    size -= chunk;
  }
  return ::close(out) == 0 ? 0 : 1;
}
