// The merge over numpy arrays of any length, and the uncertainty carried through it: the
// run's own merge and the FITS bridge's propagation.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "averaging/merge_intervals.hpp"
#include "averaging/uncertainty.hpp"
#include "bindings.hpp"

namespace py = pybind11;

namespace fluxcombiner::python {
namespace {

using IndexArray = py::array_t<std::int64_t, py::array::c_style>;

std::span<const float> values(const FloatArray& a) {
  return {a.data(), static_cast<std::size_t>(a.size())};
}

void require_vectors(std::initializer_list<const py::array*> arrays) {
  for (const py::array* a : arrays) {
    if (a->ndim() != 1) throw py::value_error("the arrays must be one-dimensional");
  }
}

// (result_y, index): the merged ordinates, `fill_value` where nothing was merged, and the
// interval each position took, -1 where none.
py::tuple merge_arrays(const FloatArray& first_x, const FloatArray& first_y,
                       const FloatArray& second_x, const FloatArray& second_y, float first_weight,
                       float second_weight, float fill_value) {
  require_vectors({&first_x, &first_y, &second_x, &second_y});
  if (first_x.size() != first_y.size()) {
    throw py::value_error("first_x and first_y must have the same length");
  }
  if (second_x.size() != second_y.size()) {
    throw py::value_error("second_x and second_y must have the same length");
  }
  const auto n = static_cast<std::size_t>(first_x.size());
  FloatArray result_y(first_x.size());
  IndexArray index(first_x.size());
  const std::span<float> ys(result_y.mutable_data(), n);
  const std::span<std::int64_t> js(index.mutable_data(), n);
  {
    py::gil_scoped_release no_gil;
    std::fill(ys.begin(), ys.end(), fill_value);
    merge_with_intervals(values(first_x), values(first_y), values(second_x), values(second_y),
                         first_weight, second_weight, ys, js);
  }
  return py::make_tuple(result_y, index);
}

// Writes into `merged` the uncertainty of each position with an interval; the others keep
// what they hold.
void propagate(int form, const FloatArray& first, const FloatArray& second, const IndexArray& index,
               float first_weight, float second_weight, FloatArray& merged) {
  require_vectors({&first, &second, &index, &merged});
  if (form < 0 || form > 2) throw py::value_error("no such form of uncertainty");
  if (first.size() != index.size() || merged.size() != index.size()) {
    throw py::value_error("the first uncertainties, the index and the result must pair");
  }
  const std::span<const std::int64_t> js(index.data(), static_cast<std::size_t>(index.size()));
  if (std::any_of(js.begin(), js.end(), [&](std::int64_t j) { return j >= second.size(); })) {
    throw py::value_error("an interval lies beyond the second uncertainties");
  }
  const std::span<float> out(merged.mutable_data(), static_cast<std::size_t>(merged.size()));
  py::gil_scoped_release no_gil;
  propagate_uncertainty(static_cast<UncertaintyForm>(form), values(first), values(second), js,
                        first_weight, second_weight, out);
}

}  // namespace

void bind_merge(py::module_& module) {
  module.def("_merge", &merge_arrays, py::arg("first_x").noconvert(),
             py::arg("first_y").noconvert(), py::arg("second_x").noconvert(),
             py::arg("second_y").noconvert(), py::arg("first_weight"), py::arg("second_weight"),
             py::arg("fill_value"));
  module.def("_propagate_uncertainty", &propagate, py::arg("form"), py::arg("first").noconvert(),
             py::arg("second").noconvert(), py::arg("index").noconvert(), py::arg("first_weight"),
             py::arg("second_weight"), py::arg("merged").noconvert());
}

}  // namespace fluxcombiner::python
