#pragma once

// How a failure of the tool's reader or writer reaches Python: a failure of the file system
// as the OSError subclass Python users expect for its errno (FileNotFoundError,
// PermissionError, IsADirectoryError, ...), any other (the file's contents) as
// fluxcombiner.Error, a ValueError. Either way the text is the tool's diagnostic without
// its "fluxcombiner: " prefix.

#include <pybind11/pybind11.h>

#include <string_view>

#include "record_io/io_failure.hpp"

namespace fluxcombiner::python {

// Makes the exception type fluxcombiner.Error (a ValueError) and adds it to `module`.
void add_error_type(pybind11::module_& module);

// Raises `failure`: OSError(errno, message), which Python makes the subclass for that
// errno, where the file system failed (failure.system_error() != 0), else
// fluxcombiner.Error(message).
[[noreturn]] void raise_failure(const IoFailure& failure);

// The same for a failure worded as `message` whose errno is `system_error` (0: none).
[[noreturn]] void raise_failure(std::string_view message, int system_error);

// The errno behind the diagnostic `message` printed by the tool run as its own process,
// where only the text is left, or 0 where the file's contents failed.
int system_error_of(std::string_view message) noexcept;

// Raises fluxcombiner.Error with `message` as its text.
[[noreturn]] void raise_error(std::string_view message);

}  // namespace fluxcombiner::python
