#pragma once

// A run of the tool in a directory of the caller's, in this process, and what it did in
// the form the package takes: the work of _run and _run_many.

#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "record_io/io_failure.hpp"

namespace fluxcombiner::python {

// What one run did, held in plain C++ values so that it is made without the GIL.
struct DirectoryRunOutcome {
  int open_error = 0;                // the directory could not be opened: errno
  std::optional<IoFailure> failure;  // the run failed: the tool's diagnostic
  std::string first_name, second_name, output_name;
  float first_weight = 0.0f;
  float second_weight = 0.0f;
  std::string header;
  std::vector<float> x, y;  // the result's positions 2 to N - 1
  std::string echo;         // what the run printed
};

// Runs the tool in `directory` through the calling thread's own channel table and plan,
// made at its first run and reused by the thread's later ones. Touches no Python object:
// called without the GIL.
void run_directory(const std::string& directory, DirectoryRunOutcome& outcome);

// The run's values as _run returns them: the five control values, the result's header
// line, its points and what the run printed. A failed run is raised instead: an OSError
// naming `directory` when it could not be opened, else the tool's diagnostic.
pybind11::tuple run_values(const std::string& directory, const DirectoryRunOutcome& outcome);

}  // namespace fluxcombiner::python
