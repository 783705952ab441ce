// The merge over numpy arrays of any length: the run's own merge_points.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "averaging/merge.hpp"
#include "bindings.hpp"

namespace py = pybind11;

namespace fluxcombiner::python {
namespace {

std::span<const float> values(const FloatArray& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}

py::tuple merge_arrays(const FloatArray& first_x, const FloatArray& first_y,
                       const FloatArray& second_x, const FloatArray& second_y, float first_weight,
                       float second_weight, float fill_value) {
  if (first_x.ndim() != 1 || first_y.ndim() != 1 || second_x.ndim() != 1 || second_y.ndim() != 1) {
    throw py::value_error("the abscissae and ordinates must be one-dimensional arrays");
  }
  if (first_x.size() != first_y.size()) {
    throw py::value_error("first_x and first_y must have the same length");
  }
  if (second_x.size() != second_y.size()) {
    throw py::value_error("second_x and second_y must have the same length");
  }
  const auto n = static_cast<std::size_t>(first_x.size());
  py::array_t<float> result_y(first_x.size());
  py::array_t<bool> merged(first_x.size());
  std::fill_n(result_y.mutable_data(), n, fill_value);  // where nothing is merged
  std::fill_n(merged.mutable_data(), n, false);
  std::vector<float> merged_x(n);
  // numpy keeps a bool as one byte, 0 or 1: the merge's flags.
  const std::span<std::uint8_t> flags(reinterpret_cast<std::uint8_t*>(merged.mutable_data()), n);
  const std::span<float> ys(result_y.mutable_data(), n);
  {
    py::gil_scoped_release no_gil;
    merge_points(values(first_x), values(first_y), values(second_x), values(second_y), first_weight,
                 second_weight, merged_x, ys, flags);
  }
  return py::make_tuple(result_y, merged);
}

}  // namespace

void bind_merge(py::module_& module) {
  module.def("_merge", &merge_arrays, py::arg("first_x").noconvert(),
             py::arg("first_y").noconvert(), py::arg("second_x").noconvert(),
             py::arg("second_y").noconvert(), py::arg("first_weight"), py::arg("second_weight"),
             py::arg("fill_value"));
}

}  // namespace fluxcombiner::python
