// The stack of N spectra over numpy arrays: the stacking library, with the GIL released.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bindings.hpp"
#include "stacking/stack.hpp"

namespace py = pybind11;

namespace fluxcombiner::python {
namespace {

using MaskArray = py::array_t<std::uint8_t, py::array::c_style>;
using CountArray = py::array_t<std::int32_t, py::array::c_style>;

template <typename T>
std::span<const T> view(const py::array_t<T, py::array::c_style>& a) {
  if (a.ndim() != 1) throw py::value_error("the arrays must be one-dimensional");
  return {a.data(), static_cast<std::size_t>(a.size())};
}

stacking::UncertaintyForm form_of(int form) {
  if (form < 0 || form > 2) throw py::value_error("no such form of uncertainty");
  return static_cast<stacking::UncertaintyForm>(form);
}

// (grid, flux, uncertainty or None, mask, count). Each input is (x, y, uncertainty or None,
// its form, mask or None, weight); the grid None is the first's wavelengths, rising.
py::tuple stack_arrays(const std::vector<FloatArray>& xs, const std::vector<FloatArray>& ys,
                       const std::vector<std::optional<FloatArray>>& uncertainties,
                       const std::vector<int>& forms,
                       const std::vector<std::optional<MaskArray>>& masks,
                       const std::vector<float>& weights, const std::optional<FloatArray>& grid,
                       int resampling, bool inverse_variance, int rejection, float kappa_low,
                       float kappa_high, int nlow, int nhigh, int output_form, unsigned threads) {
  const std::size_t n = xs.size();
  if (ys.size() != n || uncertainties.size() != n || forms.size() != n || masks.size() != n ||
      weights.size() != n) {
    throw py::value_error("every input needs x, y, uncertainty, form, mask and weight");
  }
  if (resampling < 0 || resampling > 2 || rejection < 0 || rejection > 2) {
    throw py::value_error("no such resampling or rejection");
  }
  std::vector<stacking::Exposure> inputs(n);
  for (std::size_t i = 0; i < n; ++i) {
    inputs[i].x = view(xs[i]);
    inputs[i].y = view(ys[i]);
    if (uncertainties[i]) inputs[i].uncertainty = view(*uncertainties[i]);
    inputs[i].form = form_of(forms[i]);
    if (masks[i]) inputs[i].mask = view(*masks[i]);
    inputs[i].weight = weights[i];
  }
  stacking::StackOptions options;
  options.resampling = static_cast<stacking::Resampling>(resampling);
  options.weighting =
      inverse_variance ? stacking::Weighting::inverse_variance : stacking::Weighting::scalar;
  options.rejection = static_cast<stacking::Rejection>(rejection);
  options.kappa_low = kappa_low;
  options.kappa_high = kappa_high;
  options.nlow = nlow;
  options.nhigh = nhigh;
  options.first_is_grid = !grid.has_value();
  options.threads = threads;
  try {
    std::vector<float> own;
    if (!grid && n > 0) own = stacking::grid_of(inputs[0], 0);
    FloatArray grid_out = grid ? *grid : FloatArray(static_cast<py::ssize_t>(own.size()));
    if (!grid) std::copy(own.begin(), own.end(), grid_out.mutable_data());
    const auto m = static_cast<py::ssize_t>(view(grid_out).size());
    FloatArray flux(m);
    std::optional<FloatArray> uncertainty;
    if (output_form >= 0) uncertainty.emplace(m);
    MaskArray mask(m);
    CountArray count(m);
    const auto size = static_cast<std::size_t>(m);
    stacking::StackOutput output{
        {flux.mutable_data(), size},
        uncertainty ? std::span<float>(uncertainty->mutable_data(), size) : std::span<float>(),
        output_form >= 0 ? form_of(output_form) : stacking::UncertaintyForm::standard_deviation,
        {mask.mutable_data(), size},
        {count.mutable_data(), size}};
    const std::span<const float> points = view(grid_out);
    {
      py::gil_scoped_release no_gil;
      stacking::stack(inputs, points, options, output);
    }
    py::object u = uncertainty ? py::object(*uncertainty) : py::object(py::none());
    return py::make_tuple(grid_out, flux, u, mask, count);
  } catch (const stacking::StackError& e) {
    throw py::value_error(e.what());
  }
}

}  // namespace

void bind_stack(py::module_& module) {
  module.def("_stack", &stack_arrays, py::arg("xs"), py::arg("ys"), py::arg("uncertainties"),
             py::arg("forms"), py::arg("masks"), py::arg("weights"), py::arg("grid"),
             py::arg("resampling"), py::arg("inverse_variance"), py::arg("rejection"),
             py::arg("kappa_low"), py::arg("kappa_high"), py::arg("nlow"), py::arg("nhigh"),
             py::arg("output_form"), py::arg("threads"));
}

}  // namespace fluxcombiner::python
