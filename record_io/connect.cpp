// Connecting a channel to its file: for reading, or for writing in place or through a new
// file that replaces the old one once it is complete.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "record_io/internal/channel.hpp"

namespace fluxcombiner::internal {
namespace {

// A bare name in a control file ends at a slash, so "raw/n2.dat" reads as "raw", which is
// often a directory. The hint fits only a name that could be such a start of a longer
// path: one without a slash, which a bare name never holds.
constexpr std::string_view directory_reason = "the name is a directory";
constexpr std::string_view cut_directory_reason =
    "the name is a directory (a name holding a slash goes between apostrophes or quotation "
    "marks: 'raw/n2.dat')";

[[noreturn]] void fail_directory(const Channel& ch, std::string_view operation) {
  const bool could_be_cut = ch.file().find('/') == std::string_view::npos;
  fail(ch, operation, 0, could_be_cut ? cut_directory_reason : directory_reason);
}

// A file that could not be opened for writing.
[[noreturn]] void fail_open(const Channel& ch, std::string_view operation, int error) {
  if (error == EISDIR) fail_directory(ch, operation);
  fail_errno(ch, operation, "cannot open or create the file: ", error);
}

// Whether a new file could not be made in a directory because the directory may not take
// one (no permission there, a read-only file system): the only reason to write a file in
// place instead of replacing it. Any other reason (no space or inodes left, a quota, too
// many open files, an input/output error) would leave the old file cut by a write that
// fails the same way, so it fails the connection with the old file untouched.
bool directory_takes_no_file(int error) noexcept {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Creates the new file that is to replace `target`: "<target>.fluxcombiner-partial-<pid>"
// in the target's directory, with "-1", "-2", ... after it should that name be taken.
// Where the directory takes no name that long, the target's last component is cut to
// leave room for the suffix. The file is made with `mode` (less the umask). Returns the
// descriptor, or -1 with errno set when no new file can be made there.
int create_partial(const char* target, char* partial, mode_t mode) noexcept {
  constexpr int attempts = 100;
  const std::string_view t(target);
  const std::size_t slash = t.rfind('/');
  const std::size_t base_start = slash == std::string_view::npos ? 0 : slash + 1;
  std::string_view kept = t;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    MessageText name;
    name.append(kept).append(".fluxcombiner-partial-").append(static_cast<long long>(::getpid()));
    const std::size_t suffix_length = name.view().size() - kept.size();
    if (attempt > 0) name.append("-").append(attempt);
    if (name.view().size() >= max_path || name.view().size() == MessageText::capacity) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(partial, name.c_str(), name.view().size() + 1);
    const int fd = ::open(partial, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0) return fd;
    // The longest name of one component that Linux file systems take is NAME_MAX bytes;
    // room is kept for the number after the suffix.
    const std::size_t room = NAME_MAX - suffix_length - 3;
    if (errno == ENAMETOOLONG && kept.size() - base_start > room) {
      kept = t.substr(0, base_start + room);
      --attempt;
      continue;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

// Where a written file's lines go. A regular file, or a name not yet taken, is replaced:
// the lines go to a new file in the same directory that is renamed over the name once the
// last line is written and closed, so that a run that fails or is killed leaves the old
// file as it was. The new file takes the old one's permission bits; a symbolic link keeps
// pointing where it did and its target is replaced. A file that cannot be replaced that
// way (no new file can be made beside it, it has other hard links or an owner the new
// file cannot be given) and anything that is not a regular file (a FIFO, a device,
// standard output) is written in place.
void connect_for_writing(Channel& ch, std::string_view operation) {
  struct stat link_info {};
  // The paths are worked out in the connection's own storage, which keeps the stack small.
  char* const target = ch.target_name;
  std::memcpy(target, ch.name, ch.name_length + 1);
  bool replace = false;
  struct stat info {};
  bool exists = false;
  const bool special_path = ch.file().starts_with("/dev/") || ch.file().starts_with("/proc/");
  if (!special_path && ::lstat(ch.name, &link_info) != 0 && errno == ENOENT) {
    replace = true;  // a name not yet taken
  } else if (!special_path) {
    if (S_ISLNK(link_info.st_mode)) {
      static_assert(max_path >= PATH_MAX, "realpath writes up to PATH_MAX characters");
      char* const resolved = ch.partial_name;  // until the new file's name is made
      if (::realpath(ch.name, resolved) != nullptr && std::strlen(resolved) < max_path) {
        std::memcpy(target, resolved, std::strlen(resolved) + 1);
        exists = ::stat(target, &info) == 0;
        replace = exists && S_ISREG(info.st_mode);
      }
    } else {
      info = link_info;
      exists = true;
      replace = S_ISREG(info.st_mode);
    }
    if (exists && S_ISDIR(info.st_mode)) fail_directory(ch, operation);
    if (replace && info.st_nlink > 1) replace = false;
  }

  int fd = -1;
  if (exists || !replace) {
    // The file itself, opened without cutting it: the check that it may be written, and
    // the way it is written in place. A FIFO waits here for its reader.
    fd = ::open(ch.name, O_WRONLY | O_CLOEXEC | O_NOCTTY | (exists ? 0 : O_CREAT), 0666);
    if (fd < 0) {
      const int error = errno;
      if (error == EACCES || error == EROFS || error == EPERM || error == ETXTBSY) {
        // A file that may only be read still connects; its first write fails.
        fd = ::open(ch.name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
          ch.writable = false;
          ch.read_only_errno = error;
          replace = false;
        }
      }
      if (fd < 0) fail_open(ch, operation, error);
    }
  }
  if (replace) {
    // A replacement of an existing file is made for its owner alone and given the old
    // file's owner before its mode: no one else can open it meanwhile, and the kernel,
    // which clears the set-user-ID and set-group-ID bits when a file changes hands, finds
    // none to clear yet. A new name's file is made with its final mode.
    const int partial = create_partial(target, ch.partial_name, exists ? 0600 : 0666);
    const int partial_error = errno;
    bool kept = partial >= 0;
    if (kept && exists) {
      struct stat made {};
      kept = ::fstat(partial, &made) == 0;
      if (kept && (made.st_uid != info.st_uid || made.st_gid != info.st_gid)) {
        kept = ::fchown(partial, info.st_uid, info.st_gid) == 0;
      }
      kept = kept && ::fchmod(partial, info.st_mode & 07777) == 0 && ::fstat(partial, &made) == 0 &&
             (made.st_mode & 07777) == (info.st_mode & 07777);
    }
    if (kept) {
      if (fd >= 0) ::close(fd);
      fd = partial;
      ch.replacing = true;
    } else if (partial < 0 && !directory_takes_no_file(partial_error)) {
      // Writing in place would fail the same way after cutting the old file.
      if (fd >= 0) ::close(fd);
      if (!exists) fail_open(ch, operation, partial_error);
      fail_errno(ch, operation,
                 "cannot create the new file that is to replace it: ", partial_error);
    } else {
      if (partial >= 0) {
        ::close(partial);
        ::unlink(ch.partial_name);
      }
      if (fd < 0) {
        fd = ::open(ch.name, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) fail_open(ch, operation, errno);
      }
    }
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) {
    const int error = errno;
    ::close(fd);
    fail_errno(ch, operation, "cannot examine the file: ", error);
  }
  ch.fd = fd;
  ch.regular = S_ISREG(opened.st_mode);
  ch.cut_done = ch.replacing;  // a new file has nothing to cut
}

void connect_for_reading(Channel& ch, std::string_view operation, Missing missing) {
  int fd = ::open(ch.name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    if (missing == Missing::fail) fail(ch, operation, 0, "the file does not exist");
    fd = ::open(ch.name, O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      ch.created = true;
    } else if (errno == EEXIST) {  // made by someone else meanwhile
      fd = ::open(ch.name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    }
  }
  if (fd < 0) {
    fail_errno(
        ch, operation,
        missing == Missing::create ? "cannot open or create the file: " : "cannot open the file: ",
        errno);
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    const int error = errno;
    const bool directory = S_ISDIR(info.st_mode);
    ::close(fd);
    if (directory) fail_directory(ch, operation);
    fail_errno(ch, operation, "cannot examine the file: ", error);
  }
  ch.fd = fd;
  ch.regular = S_ISREG(info.st_mode);
}

// Ends a connection for writing after a failure: a file written in place ends after its
// last complete line; a new file that was to replace another is removed, so that the old
// one stays as it was.
void abandon_written_file(Channel& ch) noexcept {
  if (ch.replacing) {
    ::close(ch.fd);
    ::unlink(ch.partial_name);
    ch.fd = -1;
    return;
  }
  if (ch.regular && ch.writable && ch.cut_done) (void)::ftruncate(ch.fd, ch.complete_end);
}

}  // namespace fluxcombiner::internal
