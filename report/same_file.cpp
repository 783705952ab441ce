#include "report/same_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

namespace fluxcombiner::report {

bool same_existing_file(int directory, const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstatat(directory, a.c_str(), &sa, 0) == 0 &&
         ::fstatat(directory, b.c_str(), &sb, 0) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

namespace {

// The directory part of a name ("." for none) and its last name.
std::pair<std::string, std::string> split_name(const std::string& name) {
  const auto slash = name.rfind('/');
  if (slash == std::string::npos) return {".", name};
  return {slash == 0 ? "/" : name.substr(0, slash), name.substr(slash + 1)};
}

}  // namespace

bool same_entry(const std::string& a, const std::string& b) {
  const auto [directory_a, base_a] = split_name(a);
  const auto [directory_b, base_b] = split_name(b);
  if (base_a != base_b || base_a.empty() || base_a == "." || base_a == "..") return false;
  return same_existing_file(directory_a, directory_b);
}

bool same_existing_file(const std::string& a, const std::string& b) {
  return same_existing_file(AT_FDCWD, a, b);
}

}  // namespace fluxcombiner::report
