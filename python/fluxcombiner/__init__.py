"""The spectrum reader, the exact merge and the runs of fluxcombiner, from Python.

Everything here runs the tool's own C++ code (or the tool itself), so that every value is
the tool's, bit for bit:

- read_spectrum(path): a spectrum file read by the tool's free-form reader.
- write_spectrum(path, header, x, y): a spectrum file that reads back to the same bits.
- merge(first_x, first_y, second_x, second_y, first_weight, second_weight): the tool's
  merge on numpy arrays (or astropy Quantity, or masked arrays) of any length.
- combine(first, second, first_weight, second_weight): the same merge of two
  specutils.Spectrum1D, with masks and propagated uncertainties.
- stack(spectra, weights): N spectra (specutils.Spectrum1D or numpy tuples) resampled
  onto one grid and averaged, with inverse-variance weights, rejection and a count.
- run(directory): a run of the tool in a working directory, and its result.
- run_many(directories, jobs, client): runs in many directories, on threads here or on
  the workers of a dask.distributed Client, results in the order given.
- report(directory): the report of fluxcombiner-report --json, as a dict.

A file that cannot be opened, read or written raises the OSError subclass for its errno
(FileNotFoundError, PermissionError, IsADirectoryError, ...), contents the reader refuses
raise Error (a ValueError); either carries the tool's diagnostic without its
"fluxcombiner: " prefix. numpy is the one requirement: astropy and specutils are used
when the inputs come from them.
"""

from __future__ import annotations

from ._fluxcombiner import Error, Spectrum, SpectrumHeader
from ._version import __version__
from ._files import MAX_POINTS, read_spectrum, write_spectrum
from ._merge import merge
from ._combine import combine
from ._stack import StackResult, stack
from ._run import CONTROL_FILE, RunResult, report, report_path, run, tool_path
from ._many import run_many

__all__ = [
    "CONTROL_FILE",
    "Error",
    "MAX_POINTS",
    "RunResult",
    "Spectrum",
    "SpectrumHeader",
    "StackResult",
    "__version__",
    "combine",
    "merge",
    "read_spectrum",
    "report",
    "report_path",
    "run",
    "run_many",
    "stack",
    "tool_path",
    "write_spectrum",
]

# Shown as the package's own, as users import them.
for _object in (Spectrum, SpectrumHeader, RunResult, StackResult, combine, merge, read_spectrum,
                report, report_path, run, run_many, stack, tool_path, write_spectrum):
    _object.__module__ = __name__
del _object
