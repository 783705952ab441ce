#include "many/local_batch.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include "many/run_logs.hpp"

namespace fluxcombiner::many {

const char* const joblog_header =
    "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";

std::string joblog_row(std::size_t number, const std::string& host, const RunRecord& record,
                       const std::string& command) {
  const int signal = record.stopped ? 15 : record.status > 128 ? record.status - 128 : 0;
  const int exit_value = signal != 0 ? 0 : record.status;
  char fields[128];
  std::snprintf(fields, sizeof fields, "%.3f\t%8.3f\t0\t%zu\t%d\t%d\t", record.start,
                record.duration, record.output_bytes, exit_value, signal);
  return std::to_string(number) + "\t" + host + "\t" + fields + command + "\n";
}

Outcomes run_local_batch(const Batch& batch, DirectoryRunner& runner, const LocalSettings& settings,
                         InterruptWatch& watch, ProgressDisplay& progress) {
  const std::size_t count = batch.directories.size();
  Outcomes outcomes(count);
  std::atomic<std::size_t> next = 0;
  std::atomic<std::size_t> done = 0;
  std::atomic<std::size_t> failed = 0;
  std::atomic<bool> stop = false;
  std::atomic<unsigned> working = settings.jobs;
  std::mutex joblog_mutex;

  auto work = [&](unsigned slot) {
    for (;;) {
      const std::size_t first = next.fetch_add(settings.per_job);
      if (first >= count) break;
      const std::size_t end = std::min(count, first + settings.per_job);
      for (std::size_t i = first; i < end && !stop; ++i) {
        const Directory& directory = batch.directories[i];
        RunRecord record =
            runner.run(directory, LogFiles{settings.log_directory, directory.log_name}, slot);
        if (record.status != 0 || record.stopped) ++failed;
        if (settings.joblog >= 0) {
          const std::string row = joblog_row(i + 1, ":", record, shown(directory.name));
          const std::lock_guard lock(joblog_mutex);
          write_all(settings.joblog, row);
        }
        outcomes[i] = std::move(record);
        ++done;
      }
      if (stop) break;
    }
    if (--working == 0) watch.wake_leader();
  };

  std::vector<std::thread> threads;
  threads.reserve(settings.jobs);
  for (unsigned slot = 0; slot < settings.jobs; ++slot) threads.emplace_back(work, slot);
  const auto period =
      progress.enabled() ? ProgressDisplay::period : std::chrono::milliseconds(1000);
  while (working > 0) {
    progress.update(done, failed);
    if (watch.wait(period) == InterruptWatch::Event::interrupt) {
      progress.clear();
      stop = true;
      if (watch.note_interrupt() > 1) runner.stop_runs();
      progress.update(done, failed, true);
    }
  }
  for (std::thread& thread : threads) thread.join();
  progress.clear();
  return outcomes;
}

}  // namespace fluxcombiner::many
