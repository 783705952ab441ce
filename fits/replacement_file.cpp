#include "fits/replacement_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {
namespace {

[[noreturn]] void fail_errno(const std::string& target, std::string_view what, int error) {
  fail(FitsPlace{target}, std::string(what) + ": " + std::strerror(error));
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {
  if (target_.empty()) fail(FitsPlace{"\"\""}, "the output file name is empty");
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail(FitsPlace{target_}, "the name is a directory");

  // ".NAME.XXXXXX" beside the target; a long name is shortened to stay within the
  // file system's limit for one name.
  const auto slash = target_.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.size() > 200) base.resize(200);
  temporary_ = directory + "." + base + ".XXXXXX";
  const int fd = ::mkstemp(temporary_.data());
  if (fd < 0) {
    const int error = errno;
    temporary_.clear();
    fail_errno(target_, "cannot create the file", error);
  }
  mode_t mode = 0;
  if (exists) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  ::close(fd);
}

ReplacementFile::~ReplacementFile() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ReplacementFile::write(std::string_view bytes) {
  const int fd = ::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) fail_errno(target_, "cannot write the file", errno);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      fail_errno(target_, "cannot write the file", error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) fail_errno(target_, "cannot write the file", errno);
}

void ReplacementFile::commit() {
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    fail_errno(target_, "cannot replace the file", errno);
  }
  committed_ = true;
}

}  // namespace fluxcombiner::fits
