#pragma once

// How a failure of the tool's reader or writer reaches Python: a failure of the file system
// as the OSError subclass Python users expect for its errno (FileNotFoundError,
// PermissionError, IsADirectoryError, ...), any other (the file's contents) as
// fluxcombiner.Error, a ValueError. Either way the text is the tool's diagnostic without
// its "fluxcombiner: " prefix.

#include <pybind11/pybind11.h>

#include <string_view>

namespace fluxcombiner::python {

// Makes the exception type fluxcombiner.Error (a ValueError) and adds it to `module`.
void add_error_type(pybind11::module_& module);

// The errno behind the diagnostic `message`, or 0 where the file's contents failed (a
// value that is not a number, an end of file, a count above the capacity).
int system_error_of(std::string_view message) noexcept;

// Raises the failure whose diagnostic is `message`: OSError(errno, message), which Python
// makes the subclass for that errno, or fluxcombiner.Error(message).
[[noreturn]] void raise_failure(std::string_view message);

// Raises fluxcombiner.Error with `message` as its text.
[[noreturn]] void raise_error(std::string_view message);

}  // namespace fluxcombiner::python
