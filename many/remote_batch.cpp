#include "many/remote_batch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "many/child_attributes.hpp"
#include "many/directory_run.hpp"
#include "many/run_logs.hpp"

extern char** environ;

namespace fluxcombiner::many {
namespace {

constexpr const char* stop_file = ".stop";
constexpr const char* arguments_file = ".arguments";
constexpr const char* messages_file = ".parallel-messages";

std::string this_program() {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0) throw Refusal("cannot find this program's own path in /proc/self/exe");
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

bool read_whole(const std::string& name, std::string& text) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// GNU parallel's own messages, but for its answer to an interrupt, which lists the jobs
// under way, each a long command.
void relay_messages(const std::string& name) {
  std::string text;
  if (!read_whole(name, text)) return;
  const std::size_t answer = text.find("parallel: SIGHUP received");
  if (answer != std::string::npos) {
    const std::size_t line = text.rfind('\n', answer);
    text.resize(line == std::string::npos ? 0 : line + 1);
  }
  write_all(2, text);
}

bool is_gnu_parallel() {
  std::FILE* version = ::popen("parallel --version 2>/dev/null", "r");
  if (version == nullptr) return false;
  char line[256] = {};
  const bool gnu = std::fgets(line, sizeof line, version) != nullptr &&
                   std::strncmp(line, "GNU parallel", 12) == 0;
  ::pclose(version);
  return gnu;
}

}  // namespace

Outcomes run_remote_batch(const Batch& batch, const RemoteSettings& settings, InterruptWatch& watch,
                          ProgressDisplay& progress, std::string& not_run_reason) {
  const std::size_t count = batch.directories.size();
  const std::string root = resolved(batch.logs->directory);
  // About four groups for each job slot, for a balanced end, and at most 64 directories
  // in one.
  std::size_t per_job = static_cast<std::size_t>(settings.per_job);
  if (per_job == 0) {
    const std::size_t slots = 4 * static_cast<std::size_t>(settings.jobs > 0 ? settings.jobs : 16);
    per_job = std::min<std::size_t>(64, (count + slots - 1) / slots);
  }
  std::string arguments;
  for (const Directory& directory : batch.directories) {
    arguments += directory.path + '\0' + directory.log_name + '\0';
  }
  const std::string arguments_name = root + "/" + arguments_file;
  {
    std::ofstream out(arguments_name, std::ios::binary);
    out << arguments;
    if (!out.flush()) throw Refusal("cannot write " + shown(arguments_name));
  }

  std::vector<std::string> words = {"parallel",
                                    "--null",
                                    "--ungroup",
                                    "--max-args",
                                    std::to_string(2 * per_job),
                                    "--joblog",
                                    batch.logs->joblog,
                                    "--sshloginfile",
                                    settings.sshloginfile,
                                    "--arg-file",
                                    arguments_name};
  if (settings.jobs > 0) words.insert(words.end(), {"--jobs", std::to_string(settings.jobs)});
  // The job: this program on the job's host, its words quoted by parallel (-q) for the
  // host's login shell, whatever shell that is.
  words.insert(words.end(), {"-q", this_program(), "--run-group", root});
  if (!settings.program.empty()) words.insert(words.end(), {"--group-tool", settings.program});

  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw Refusal("cannot make a pipe");
  const std::string messages_name = root + "/" + messages_file;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, messages_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0666);
  // In a process group of its own, so that an interrupt from the terminal reaches this
  // program alone.
  const ChildAttributes attributes(/*own_group=*/true);
  pid_t parallel = 0;
  const int spawned =
      posix_spawnp(&parallel, "parallel", &actions, attributes.get(), argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    throw Refusal("GNU parallel is needed to run on other hosts (Debian package parallel)");
  }

  // The jobs write one byte per directory done: '0' when its run succeeded.
  std::atomic<std::size_t> done = 0;
  std::atomic<std::size_t> failed = 0;
  std::thread reader([&, fd = output[0]] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      for (ssize_t k = 0; k < got; ++k) {
        ++done;
        if (buffer[k] != '0') ++failed;
      }
    }
    ::close(fd);
  });

  int status = 0;
  const auto period =
      progress.enabled() ? ProgressDisplay::period : std::chrono::milliseconds(1000);
  for (;;) {
    const pid_t ended = ::waitpid(parallel, &status, WNOHANG);
    if (ended == parallel) break;
    progress.update(done, failed);
    if (watch.wait(period) == InterruptWatch::Event::interrupt) {
      progress.clear();
      // The first interrupt makes the stop file, which the jobs look for before each
      // directory (before the interrupt is acknowledged), and asks parallel to start no
      // new job; the second stops the jobs.
      if (watch.interrupts() == 0) {
        const int made = ::open((root + "/" + stop_file).c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (made >= 0) ::close(made);
        ::kill(parallel, SIGHUP);
      } else {
        ::kill(parallel, SIGTERM);
      }
      watch.note_interrupt();
    }
  }
  reader.join();
  progress.clear();
  relay_messages(messages_name);
  ::unlink((root + "/" + stop_file).c_str());
  ::unlink(messages_name.c_str());
  ::unlink(arguments_name.c_str());

  // Each directory's outcome: a status noted, output logs without one (stopped on the way),
  // or no logs (not started).
  Outcomes outcomes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string base = root + "/" + batch.directories[i].log_name;
    std::string text;
    RunRecord record;
    if (read_whole(base + ".status", text)) {
      record.status = std::atoi(text.c_str());
    } else if (::access((base + ".stdout").c_str(), F_OK) == 0) {
      record.stopped = true;
    } else {
      continue;
    }
    if (record.status != 0 && read_whole(base + ".stderr", text)) {
      DiagnosticKeeper keeper;
      keeper.add(text);
      keeper.finish(record);
    }
    outcomes[i] = std::move(record);
  }
  const int parallel_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (watch.interrupts() > 0) {
    not_run_reason = "interrupted";
  } else if (is_gnu_parallel()) {
    not_run_reason = "GNU parallel ended with status " + std::to_string(parallel_status);
  } else {
    not_run_reason = "the parallel on PATH is not GNU parallel (Debian package parallel)";
  }
  return outcomes;
}

int run_group(const std::string& log_root, const std::string& tool,
              const std::vector<std::string>& operands) {
  const int root = ::open(log_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    write_all(2, std::string(program_name) + ": cannot open the log directory " + shown(log_root) +
                     ": " + std::strerror(errno) + "\n");
    return batch_failed;
  }
  // A batch of its own over the group, one run at a time, quiet: the batch that started
  // it reports. parallel stops a job by signals to its process group, which are taken as
  // interrupts (the first stops new runs, the second the runs under way); the stop file
  // stops the start of new runs too.
  Batch batch;
  for (std::size_t k = 0; k + 1 < operands.size(); k += 2) {
    batch.directories.push_back({operands[k], operands[k], operands[k + 1]});
  }
  LocalSettings settings;
  settings.log_directory = root;
  settings.stop_file = stop_file;
  // One byte per directory done on standard output, for the batch's progress line.
  settings.run_ended = [](const RunRecord& record) {
    write_all(1, record.status == 0 && !record.stopped ? "0" : "1");
  };
  InterruptWatch watch(true);
  ProgressDisplay progress(false, batch.directories.size());
  // The runs stay in this job's process group: parallel stops a job by its group.
  const auto runner = make_runner(tool, 1, false);
  const LocalEnd end = run_local_batch(batch, *runner, settings, watch, progress);
  int status = batch_succeeded;
  for (const auto& outcome : end.outcomes) {
    if (!outcome || outcome->status != 0 || outcome->stopped) status = batch_failed;
  }
  if (end.runs_left) std::_Exit(status);
  ::close(root);
  return status;
}

}  // namespace fluxcombiner::many
