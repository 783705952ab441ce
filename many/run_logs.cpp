#include "many/run_logs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "many/command_line.hpp"

namespace fluxcombiner::many {

void DiagnosticKeeper::add(std::string_view text) {
  if (text_.size() < kept) text_.append(text.substr(0, kept - text_.size()));
  for (const char c : text) {
    if (c == '\n') {
      ++newlines_;
      ++trailing_;
    } else {
      trailing_ = 0;
      any_other_ = true;
    }
  }
}

void DiagnosticKeeper::read_back(int fd) {
  char buffer[8192];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, offset);
    if (got > 0) {
      add(std::string_view(buffer, static_cast<std::size_t>(got)));
      offset += got;
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
}

void DiagnosticKeeper::finish(RunRecord& record) {
  // As the shell reads a file into a word: without the line ends at its end.
  std::size_t end = text_.size();
  while (end > 0 && text_[end - 1] == '\n') --end;
  record.diagnostic = text_.substr(0, end);
  record.diagnostic_lines = any_other_ ? newlines_ - trailing_ + 1 : 0;
}

int open_log(const LogFiles& logs, std::string_view suffix, int access) noexcept {
  if (logs.directory < 0) return -1;
  try {
    const std::string name = logs.base + std::string(suffix);
    return ::openat(logs.directory, name.c_str(), access | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } catch (...) {
    return -1;
  }
}

int open_directory(const Directory& directory, std::string& message) {
  if (!directory.refusal.empty()) {
    message = directory.refusal + "\n";
    return -1;
  }
  const int fd = ::open(directory.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0) {
    // The name may lead elsewhere now (the directory moved away, a symbolic link put in
    // its place): the run goes on only in the directory the batch was given.
    struct stat facts {};
    if (!directory.identified || (::fstat(fd, &facts) == 0 && facts.st_dev == directory.device &&
                                  facts.st_ino == directory.inode)) {
      return fd;
    }
    ::close(fd);
    message = std::string(program_name) + ": not run: " + shown(directory.name) +
              " was replaced after the batch started: it leads to another directory now\n";
    return -1;
  }
  message = "cd: " + directory.path + ": " + std::strerror(errno) + "\n";
  if (fd >= 0) ::close(fd);
  return -1;
}

bool write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

void write_log(const LogFiles& logs, std::string_view suffix, std::string_view text) noexcept {
  const int fd = open_log(logs, suffix);
  if (fd < 0) return;
  write_all(fd, text);
  ::close(fd);
}

}  // namespace fluxcombiner::many
