#include "channel_guard.hpp"

#include <Python.h>

namespace fluxcombiner::python {
namespace {

// fluxcombiner.Error, made once at import and kept for the life of the process.
PyObject* error_type = nullptr;

}  // namespace

void add_error_type(pybind11::module_& module) {
  error_type = PyErr_NewExceptionWithDoc(
      "fluxcombiner.Error",
      "A failure of the tool's reader or writer. Its text is the diagnostic the tool\n"
      "prints after 'fluxcombiner: ', such as\n"
      "'read_free on channel 25 (night1.dat), line 7: \"1.2.3\" is not a real'.",
      PyExc_ValueError, nullptr);
  if (error_type == nullptr) throw pybind11::error_already_set();
  module.add_object("Error", pybind11::handle(error_type));
}

void raise_error(std::string_view message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()),
                                        "backslashreplace");
  if (text == nullptr) throw pybind11::error_already_set();
  PyErr_SetObject(error_type, text);
  Py_DECREF(text);
  throw pybind11::error_already_set();
}

std::mutex& channel_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace fluxcombiner::python
