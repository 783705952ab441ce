#include "test_support.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace fluxcombiner::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fluxcombiner-test-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write permission that a test may have taken away, so that removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

InTempDir::InTempDir() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir_.path());
}

InTempDir::~InTempDir() {
  std::filesystem::current_path(previous_);
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int in_child(const std::function<int()>& body, bool unprivileged) {
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (unprivileged && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    }
    int code = 125;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

Files files_in(const std::filesystem::path& dir) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(entry.path(), dir).string();
    files[name] = entry.is_directory() ? "<dir>" : read_file(entry.path());
  }
  return files;
}

std::string diagnostic(std::string_view message) {
  return "fluxcombiner: " + std::string(message) + "\n";
}

WorkingDirectory::WorkingDirectory() {
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
}

void WorkingDirectory::put(const std::string& name, const std::string& contents,
                           std::filesystem::perms perms) {
  write_file(dir / name, contents);
  std::filesystem::permissions(dir / name, perms);
  files[name] = contents;
}

bool running_as_root() {
  return ::geteuid() == 0;
}

RunOutcome run_tool(const std::filesystem::path& dir, const RunOptions& options) {
  TempDir capture;
  std::filesystem::permissions(capture.path(), std::filesystem::perms::all);
  const char* stdout_path = options.stdout_path;
  const std::string out_path = stdout_path ? std::string(stdout_path) : (capture / "out").string();
  const std::string err_path = (capture / "err").string();
  const std::string rss_path = (capture / "rss").string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (options.stdout_to_closed_pipe) {
      int ends[2];
      if (::pipe(ends) != 0) ::_exit(126);
      ::close(ends[0]);
      ::dup2(ends[1], 1);
    }
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (options.file_size_limit >= 0) {
      const auto limit = static_cast<rlim_t>(options.file_size_limit);
      const rlimit fsize{limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &fsize) != 0) ::_exit(126);
    }
    ::alarm(options.timeout_seconds);  // kept across the exec: a hung run ends
    if (options.unprivileged && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
    }
    if (options.measure_memory) {
      char* const argv[] = {const_cast<char*>(PEAK_RSS_EXE), const_cast<char*>(rss_path.c_str()),
                            const_cast<char*>(FLUXCOMBINER_EXE), nullptr};
      ::execve(PEAK_RSS_EXE, argv, environ);
    } else {
      char* const argv[] = {const_cast<char*>(FLUXCOMBINER_EXE), nullptr};
      ::execve(FLUXCOMBINER_EXE, argv, environ);
    }
    ::_exit(127);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
  }
  RunOutcome outcome;
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (!stdout_path) outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  if (options.measure_memory) outcome.peak_rss_kib = std::stol(read_file(rss_path));
  return outcome;
}

std::uint32_t bits_of(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float float_of(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace fluxcombiner::testing
