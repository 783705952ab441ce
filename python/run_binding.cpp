// What run() needs besides the executable: the control file read by the tool's own code,
// and the points of the result file it wrote.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "averaging/run_settings.hpp"
#include "bindings.hpp"
#include "channel_guard.hpp"
#include "record_io/free_scan.hpp"
#include "record_io/record_io.hpp"

namespace py = pybind11;

namespace fluxcombiner::python {
namespace {

py::bytes name_bytes(const FileName& name) {
  const std::string_view v = name.trimmed();
  return {v.data(), v.size()};
}

// The five control values of the control file at `path`, which is never created.
py::tuple read_control_file(const std::string& path) {
  const RunSettings settings = on_channels([&] { return read_settings(Missing::fail, path); });
  return py::make_tuple(name_bytes(settings.first_name), settings.first_weight,
                        name_bytes(settings.second_name), settings.second_weight,
                        name_bytes(settings.output_name));
}

bool scan_whole_real(std::string_view text, float& value) {
  if (text.empty()) return false;
  const ScanResult r = scan_real(text.data(), text.data() + text.size(), value);
  return r.ec == ScanError::none && r.ptr == text.data() + text.size();
}

// A result file as the tool writes it: its header line, then one line "x y" a point, each
// real in the text that reads back to its exact single-precision value.
py::tuple read_result_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) raise_error("the result file " + path + " cannot be read");
  std::string header;
  std::getline(in, header);
  std::vector<float> xs;
  std::vector<float> ys;
  std::string line;
  for (long long number = 2; std::getline(in, line); ++number) {
    const std::size_t blank = line.find(' ');
    float x = 0.0f;
    float y = 0.0f;
    if (blank == std::string::npos ||
        !scan_whole_real(std::string_view(line).substr(0, blank), x) ||
        !scan_whole_real(std::string_view(line).substr(blank + 1), y)) {
      raise_error("the result file " + path + ", line " + std::to_string(number) +
                  ": not a point record");
    }
    xs.push_back(x);
    ys.push_back(y);
  }
  if (in.bad()) raise_error("the result file " + path + " cannot be read");
  return py::make_tuple(py::bytes(header),
                        py::array_t<float>(static_cast<py::ssize_t>(xs.size()), xs.data()),
                        py::array_t<float>(static_cast<py::ssize_t>(ys.size()), ys.data()));
}

}  // namespace

void bind_run(py::module_& module) {
  module.def("_read_control_file", &read_control_file, py::arg("path"));
  module.def("_read_result_file", &read_result_file, py::arg("path"));
}

}  // namespace fluxcombiner::python
