#include "record_io/protected_link.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record_io/replacement_file.hpp"

namespace fluxcombiner {
namespace {

constexpr std::size_t max_path = ReplacementFile::max_path;

// The directory that holds `name`: its text before the last slash ("/" for a name at the
// root), or "." for a name without a slash; false when it does not fit.
bool holding_directory(const char* name, char* out) noexcept {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::memcpy(out, ".", 2);
    return true;
  }
  std::size_t length = static_cast<std::size_t>(slash - name);
  if (length == 0) length = 1;  // "/name"
  if (length >= max_path) return false;
  std::memcpy(out, name, length);
  out[length] = '\0';
  return true;
}

bool protected_link(int directory, const char* name, const struct stat& link) noexcept {
  char holder[max_path];
  struct stat facts {};
  if (!holding_directory(name, holder) || ::fstatat(directory, holder, &facts, 0) != 0) {
    return false;
  }
  const bool open_to_all = (facts.st_mode & S_ISVTX) != 0 && (facts.st_mode & S_IWOTH) != 0;
  return open_to_all && link.st_uid != ::geteuid() && link.st_uid != facts.st_uid;
}

}  // namespace

bool is_protected_link(int directory, const char* name) noexcept {
  struct stat link {};
  return ::fstatat(directory, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode) &&
         protected_link(directory, name, link);
}

bool leads_through_protected_link(int directory, const char* name) noexcept {
  constexpr int most_links = 40;
  char path[max_path];
  char target[max_path];
  const std::size_t length = std::strlen(name);
  if (length >= max_path) return false;
  std::memcpy(path, name, length + 1);
  for (int followed = 0; followed < most_links; ++followed) {
    struct stat link {};
    if (::fstatat(directory, path, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) {
      return false;
    }
    if (protected_link(directory, path, link)) return true;
    const ssize_t n = ::readlinkat(directory, path, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return false;
    const auto size = static_cast<std::size_t>(n);
    // A relative target starts in the directory that holds the link.
    std::size_t keep = 0;
    if (target[0] != '/') {
      const char* slash = std::strrchr(path, '/');
      keep = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    }
    if (keep + size >= max_path) return false;
    std::memcpy(path + keep, target, size);
    path[keep + size] = '\0';
  }
  return false;
}

int open_unless_protected(int directory, const char* name, int flags, mode_t mode) noexcept {
  const int fd = ::openat(directory, name, flags | O_NOFOLLOW, mode);
  if (fd >= 0 || errno != ELOOP) return fd;
  if (leads_through_protected_link(directory, name)) {
    errno = EACCES;
    return -1;
  }
  return ::openat(directory, name, flags, mode);
}

}  // namespace fluxcombiner
