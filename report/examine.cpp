#include "report/examine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <stdexcept>

#include "averaging/merge.hpp"
#include "averaging/spectrum_file.hpp"
#include "record_io/record_io.hpp"
#include "report/control_facts.hpp"
#include "report/merge_facts.hpp"
#include "report/result_check.hpp"
#include "report/spectrum_facts.hpp"
#include "report/warnings.hpp"

namespace fluxcombiner::report {
namespace {

// The stages of a run, in its order, in the current directory.
void examine_here(DirectoryReport& report) {
  const RunSettings settings = read_settings(Missing::fail);
  report.settings = settings;
  for (Warning& w : check_control_names(settings)) report.warnings.push_back(std::move(w));
  add_weight_warnings(settings, report.warnings);

  auto arrays = std::make_unique<RunArrays>();
  WorkingStore& store = arrays->store;
  SpectrumHeader header;  // one header for both reads, as in a run
  // An input read as the run reads it, then described; returns its header's count.
  const auto read_input = [&](int channel, const FileName& name, PointColumn& x, PointColumn& y,
                              std::optional<SpectrumFacts>& facts, const char* role) {
    const std::int32_t count = read_spectrum(channel, name.view(), header, x, y, Missing::fail);
    const std::size_t stored = stored_points(count);
    facts = describe_spectrum(name.trimmed(), count, header, std::span(x).first(stored),
                              std::span(y).first(stored));
    add_input_warnings(*facts, role, report.warnings);
    return count;
  };
  const std::int32_t first_count = read_input(first_spectrum_channel, settings.first_name,
                                              store.first_x, store.first_y, report.first, "first");
  const std::int32_t second_count =
      read_input(second_spectrum_channel, settings.second_name, store.second_x, store.second_y,
                 report.second, "second");
  const std::size_t n = stored_points(first_count);
  const std::size_t m = stored_points(second_count);
  const auto first_x = std::span(store.first_x).first(n);
  const auto second_x = std::span(store.second_x).first(m);
  const auto merged_y = std::span(store.merged_y).first(n);

  // The run's merge on the same arrays, with the flags of the positions it writes.
  arrays->merged_flags.assign(n, 0);
  merge_points(first_x, std::span(store.first_y).first(n), second_x,
               std::span(store.second_y).first(m), settings.first_weight, settings.second_weight,
               std::span(store.merged_x).first(n), merged_y, arrays->merged_flags);
  report.merge = describe_merge(first_x, second_x, merged_y, arrays->merged_flags);
  add_merge_warnings(*report.merge, *report.first, *report.second, report.warnings);
  report.arrays = std::move(arrays);  // with the merge's facts: the outputs read both

  const std::string expected = expected_result(report.arrays->store, header, first_count);
  report.result = check_result(settings.output_name.trimmed(), expected);
  add_result_warnings(*report.result, report.warnings);
}

std::string errno_text(const char* what) {
  return std::string(what) + std::strerror(errno);
}

// The last part of the current directory's absolute path, or `fallback`.
std::string last_part_of_current_directory(const std::string& fallback) {
  char path[4096];
  if (::getcwd(path, sizeof path) == nullptr) return fallback;
  const std::string_view whole = path;
  const std::string_view last = whole.substr(whole.rfind('/') + 1);
  return last.empty() ? std::string(whole) : std::string(last);
}

// Back to the directory `home` was opened on, which it closes.
void return_to(int home) {
  const int status = ::fchdir(home);
  const int error = errno;
  ::close(home);
  if (status != 0) {
    throw std::runtime_error(std::string("cannot return to the starting directory: ") +
                             std::strerror(error));
  }
}

}  // namespace

DirectoryReport examine_directory(const std::string& directory) {
  DirectoryReport report;
  report.directory = directory;
  // O_PATH: the way back needs no permission to read the current directory.
  const int home = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) {
    report.failure = errno_text("cannot note the current directory: ");
    return report;
  }
  report.directory_name = directory;
  if (::chdir(directory.c_str()) != 0) {
    report.failure = errno_text("cannot enter the directory: ");
  } else {
    report.directory_name = last_part_of_current_directory(directory);
    try {
      examine_here(report);
    } catch (const IoFailure& failure) {
      release_all_channels();
      report.failure = std::string(failure.message());
    } catch (...) {
      release_all_channels();
      return_to(home);
      throw;
    }
  }
  return_to(home);
  return report;
}

}  // namespace fluxcombiner::report
