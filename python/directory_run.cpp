#include "directory_run.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "averaging/run_plan.hpp"
#include "averaging/working_store.hpp"
#include "bindings.hpp"
#include "failure.hpp"
#include "record_io/record_io.hpp"

namespace py = pybind11;

namespace fluxcombiner::python {
namespace {

// A thread's channel table and plan for its runs: about 630 KiB together, which a run
// should not have to allocate and fault in again (nor its threads map and unmap at once).
struct RunSlot {
  std::unique_ptr<ChannelTable> channels = std::make_unique<ChannelTable>();
  std::unique_ptr<RunPlan> plan = std::make_unique<RunPlan>();
};

RunSlot& thread_slot() {
  thread_local RunSlot slot;
  return slot;
}

std::string trimmed(const FileName& name) {
  return std::string(name.trimmed());
}

}  // namespace

void run_directory(const std::string& directory, DirectoryRunOutcome& outcome) {
  const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    outcome.open_error = errno;
    return;
  }
  RunSlot& slot = thread_slot();
  ChannelTable& channels = *slot.channels;
  RunPlan& plan = *slot.plan;
  channels.set_directory(fd);
  channels.capture_standard_output();
  try {
    plan_run(channels, plan);
    write_run(channels, plan);
    channels.stop_run();
  } catch (const IoFailure& caught) {
    channels.release_all_channels();
    outcome.failure.emplace(caught);
  }
  outcome.echo = channels.take_standard_output();
  channels.set_directory(working_directory);
  ::close(fd);
  if (outcome.failure) return;
  // The result's points: positions 2 to first_count - 1, zeros where nothing merged.
  const std::size_t n = stored_points(plan.first_count);
  const std::size_t points = n >= 2 ? n - 2 : 0;
  outcome.x.assign(plan.store.merged_x.begin() + 1, plan.store.merged_x.begin() + 1 + points);
  outcome.y.assign(plan.store.merged_y.begin() + 1, plan.store.merged_y.begin() + 1 + points);
  const RunSettings& s = plan.settings;
  outcome.first_name = trimmed(s.first_name);
  outcome.second_name = trimmed(s.second_name);
  outcome.output_name = trimmed(s.output_name);
  outcome.first_weight = s.first_weight;
  outcome.second_weight = s.second_weight;
  outcome.header = std::string(plan.result_header());
}

py::tuple run_values(const std::string& directory, const DirectoryRunOutcome& outcome) {
  if (outcome.open_error != 0) {
    PyErr_SetObject(PyExc_OSError,
                    py::make_tuple(outcome.open_error, std::strerror(outcome.open_error),
                                   py::reinterpret_steal<py::object>(
                                       PyUnicode_DecodeFSDefault(directory.c_str())))
                        .ptr());
    throw py::error_already_set();
  }
  if (outcome.failure) raise_failure(*outcome.failure);
  const auto points = static_cast<py::ssize_t>(outcome.x.size());
  return py::make_tuple(py::bytes(outcome.first_name), outcome.first_weight,
                        py::bytes(outcome.second_name), outcome.second_weight,
                        py::bytes(outcome.output_name), py::bytes(outcome.header),
                        FloatArray(points, outcome.x.data()), FloatArray(points, outcome.y.data()),
                        py::bytes(outcome.echo));
}

}  // namespace fluxcombiner::python
