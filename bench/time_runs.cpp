// time_runs RUNS DIR PROGRAM... : runs each PROGRAM in DIR, alternating, RUNS times each,
// with standard output and error to /dev/null, and prints for each the median and the
// minimum wall time and the largest peak resident set size. The first program's median
// is the base of the ratios. With "--" among them, the arguments are commands separated by
// "--", each a program and its arguments: time_runs 9 DIR tool -- report --svg x.svg

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double seconds;
  long rss_kib;
};

using Command = std::vector<char*>;  // the program, its arguments, then a null pointer

Sample run_once(const char* dir, const Command& command) {
  const char* program = command[0];
  timespec start{}, end{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir) != 0) ::_exit(126);
    ::execve(program, command.data(), environ);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed in %s\n", program, dir);
    std::exit(1);
  }
  return {double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) * 1e-9,
          usage.ru_maxrss};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: time_runs RUNS DIR PROGRAM...\n"
                 "       time_runs RUNS DIR PROGRAM [ARG...] -- PROGRAM [ARG...] [-- ...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* dir = argv[2];
  std::vector<Command> commands;
  const bool grouped = std::find(argv + 3, argv + argc, std::string("--")) != argv + argc;
  for (int k = 3; k < argc; ++k) {
    if (grouped && std::string(argv[k]) == "--") continue;
    if (!grouped || k == 3 || std::string(argv[k - 1]) == "--") {
      if (!commands.empty()) commands.back().push_back(nullptr);
      commands.emplace_back();
    }
    commands.back().push_back(argv[k]);
  }
  commands.back().push_back(nullptr);
  const auto programs = static_cast<int>(commands.size());
  std::vector<std::vector<Sample>> samples(static_cast<std::size_t>(programs));
  for (int r = 0; r < runs; ++r) {
    for (int p = 0; p < programs; ++p) {
      samples[static_cast<std::size_t>(p)].push_back(
          run_once(dir, commands[static_cast<std::size_t>(p)]));
    }
  }
  double base = 0;
  for (int p = 0; p < programs; ++p) {
    auto& s = samples[static_cast<std::size_t>(p)];
    std::vector<double> t;
    long rss = 0;
    for (const Sample& x : s) {
      t.push_back(x.seconds);
      rss = std::max(rss, x.rss_kib);
    }
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2];
    if (p == 0) base = median;
    const Command& command = commands[static_cast<std::size_t>(p)];
    std::string name = command[0];
    name = name.substr(name.rfind('/') + 1);
    for (std::size_t k = 1; command[k] != nullptr; ++k) (name += ' ') += command[k];
    std::printf("  %-14s median %8.1f us  min %8.1f us  ratio %.2f  peak rss %ld KiB\n",
                name.c_str(), median * 1e6, t.front() * 1e6, median / base, rss);
  }
  return 0;
}
