#pragma once

#include <pybind11/pybind11.h>

namespace fluxcombiner::python {

// Each adds one job's functions and classes to the module _fluxcombiner.
void bind_spectrum(pybind11::module_& module);  // SpectrumHeader, Spectrum, read and write
void bind_merge(pybind11::module_& module);     // the merge over numpy arrays
void bind_run(pybind11::module_& module);       // the control file and the result of a run

}  // namespace fluxcombiner::python
