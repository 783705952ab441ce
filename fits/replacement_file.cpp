#include "fits/replacement_file.hpp"

#include <sys/stat.h>

#include <cstring>

#include "fits/fits_failure.hpp"
#include "record_io/replacement_file.hpp"

namespace fluxcombiner::fits {
namespace {

[[noreturn]] void fail_errno(const std::string& target, std::string_view what, int error) {
  fail(FitsPlace{target}, std::string(what) + ": " + std::strerror(error));
}

}  // namespace

void refuse_output_over_input(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out {};
  if (output.empty() || ::stat(output.c_str(), &out) != 0) return;
  for (const std::string& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      fail(FitsPlace{output},
           "refusing to write over " + input + ", an input of this command; name another output");
    }
  }
}

void write_file_replacing(const std::string& target, std::string_view bytes) {
  using Step = ReplacementFile::Problem::Step;
  if (target.empty()) fail(FitsPlace{"\"\""}, "the output file name is empty");
  if (target.size() >= ReplacementFile::max_path || target.find('\0') != std::string::npos) {
    fail(FitsPlace{target}, "the output file name is too long or holds a NUL character");
  }
  ReplacementFile file;
  ReplacementFile::Problem problem = file.open(AT_FDCWD, target.c_str());
  if (problem.step == Step::directory) fail(FitsPlace{target}, "the name is a directory");
  if (problem) fail_errno(target, "cannot create the file", problem.error);
  if (file.way() == ReplacementFile::Way::read_only) {
    fail_errno(target, "cannot write the file", file.read_only_error());
  }
  problem = file.write_whole(bytes);
  if (!problem) problem = file.commit();
  if (problem.step == Step::rename) fail_errno(target, "cannot replace the file", problem.error);
  if (problem) fail_errno(target, "cannot write the file", problem.error);
}

}  // namespace fluxcombiner::fits
