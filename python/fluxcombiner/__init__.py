"""The spectrum reader, the exact merge and the runs of fluxcombiner, from Python.

Everything here runs the tool's own C++ code (or the tool itself), so that every value is
the tool's, bit for bit:

- read_spectrum(path): a spectrum file read by the tool's free-form reader.
- write_spectrum(path, header, x, y): a spectrum file that reads back to the same bits.
- merge(first_x, first_y, second_x, second_y, first_weight, second_weight): the tool's
  merge on numpy arrays of any length.
- run(directory): a run of the tool in a working directory, and its result.
- report(directory): the report of fluxcombiner-report --json, as a dict.

Failures of the reader and writer, and of a run, raise Error (a ValueError) whose text is
the tool's diagnostic without its "fluxcombiner: " prefix.
"""

from __future__ import annotations

import dataclasses
import json
import os
import shutil
import subprocess

import numpy

from . import _config
from ._fluxcombiner import Error, Spectrum, SpectrumHeader
from ._fluxcombiner import (
    _merge,
    _read_control_file,
    _read_result_file,
    _read_spectrum,
    _write_spectrum,
)

__all__ = [
    "Error",
    "RunResult",
    "Spectrum",
    "SpectrumHeader",
    "merge",
    "read_spectrum",
    "report",
    "report_path",
    "run",
    "tool_path",
    "write_spectrum",
]

for _type in (Spectrum, SpectrumHeader):
    _type.__module__ = __name__
del _type

#: The name of the control file that a run reads in its working directory.
CONTROL_FILE = "fluxcombiner.in"


def read_spectrum(path: str | os.PathLike) -> Spectrum:
    """Reads the spectrum file at `path` with the tool's reader.

    Returns a Spectrum: the ten header values (point_count, head_text1, head_text2,
    head_tag1, head_value1, head_tag2, head_value2, head_tag3, head_value3, head_note)
    and the points as numpy.float32 arrays x and y of max(point_count, 0) elements.

    Every form the tool reads reads the same: repeat counts (3*1.0), null values (,,)
    that leave a value blank or zero, a slash that ends a record, quoted texts, d
    exponents. As for the tool, trailing blanks of the name are dropped, and at most 2068
    points fit. The file is never created or changed: a missing file raises Error.

    Raises Error with the tool's diagnostic, such as 'read_free on channel 25 (a.dat),
    line 7: "1.2.3" is not a real' (the file is read on the first spectrum's channel).
    """
    return _read_spectrum(os.fsencode(path))


def write_spectrum(path: str | os.PathLike, header: SpectrumHeader, x, y) -> None:
    """Writes a spectrum file at `path` that the tool reads back to the same bits.

    `header` is a SpectrumHeader (a Spectrum is one); its point_count is not used: the
    file's count is len(x). Texts are written between apostrophes, so blanks, commas,
    slashes and quotes in them survive; reals in the shortest form that reads back to the
    same single-precision value. `x` and `y` are one-dimensional sequences of the same
    length, rounded to numpy.float32 first (numpy's astype). An existing file is
    replaced. More than 2068 points can be written, but the tool reads no such file.

    Raises Error with the tool's diagnostic when the file cannot be written (the file
    is written on the result's channel, 27).
    """
    xs, ys = _float32_vector(x, "x"), _float32_vector(y, "y")
    _write_spectrum(os.fsencode(path), header, xs, ys)


def merge(first_x, first_y, second_x, second_y, first_weight=1.0, second_weight=1.0):
    """The tool's merge of two spectra, on arrays of any length.

    For each position i from 1 to N - 2 (the first and the last points are never merged)
    whose abscissa first_x[i] lies in an interval (second_x[j], second_x[j + 1]] of the
    second spectrum (open below, closed above), the result is

        (first_weight * first_y[i] + second_weight * second_y[j])
            / (first_weight + second_weight)

    evaluated in x86 extended precision and rounded to single precision once. Where
    several intervals hold the abscissa (second abscissae out of order), the last one
    (largest j) decides; a NaN abscissa is never held; falling second abscissae hold
    nothing. Weights summing to zero give infinities, or NaN where the numerator is zero.

    Inputs of other dtypes are rounded to numpy.float32 first (numpy's astype), and so
    are the weights (numpy.float32(weight)). Rising second abscissae cost a binary
    search a point; second abscissae in no order are scanned from the top interval within
    the tool's capacity (2068 points) and swept in O((N + M) log N) beyond it. The GIL is
    released during the merge.

    Returns (result_y, merged): result_y, numpy.float32 of len(first_x), holds the
    merged ordinates and 0 at every point not merged, as the tool's result file shows
    them ("0 0"); merged, bool of len(first_x), is True exactly where a point was merged.
    """
    fx, fy = _float32_vector(first_x, "first_x"), _float32_vector(first_y, "first_y")
    sx, sy = _float32_vector(second_x, "second_x"), _float32_vector(second_y, "second_y")
    return _merge(fx, fy, sx, sy, numpy.float32(first_weight), numpy.float32(second_weight))


@dataclasses.dataclass
class RunResult:
    """What a run of the tool did: its control values and the result file it wrote.

    x and y are the result's points, positions 2 to N - 1 of the first spectrum, read back
    to their exact values; points not merged are 0 and 0. header_line is the result's
    header line of 126 columns.
    """

    first_name: str
    first_weight: numpy.float32
    second_name: str
    second_weight: numpy.float32
    output_name: str
    output: str
    header_line: str
    x: numpy.ndarray
    y: numpy.ndarray


def run(directory: str | os.PathLike, *, executable: str | os.PathLike | None = None) -> RunResult:
    """Runs the tool in `directory` and returns what it wrote.

    The tool runs as its own process (`executable`, or tool_path()) with `directory` as
    its working directory, exactly as a user would start it there: it reads the control
    file fluxcombiner.in and changes files as a run does (a missing input is created
    empty, the result is replaced). Afterwards the control file is read again with the
    tool's reader to find the result, which is read back.

    Raises Error with the tool's diagnostic (without "fluxcombiner: ") when the run
    fails, and FileNotFoundError when the tool cannot be found.
    """
    tool = os.fspath(executable) if executable is not None else tool_path()
    directory = os.fspath(directory)
    done = subprocess.run(
        [tool], cwd=directory, stdin=subprocess.DEVNULL, capture_output=True, check=False
    )
    if done.returncode != 0:
        raise Error(_diagnostic(done, "fluxcombiner"))
    first, first_weight, second, second_weight, output_name = _read_control_file(
        os.fsencode(os.path.join(directory, CONTROL_FILE))
    )
    output = os.path.join(directory, os.fsdecode(output_name))
    header_line, x, y = _read_result_file(os.fsencode(output))
    return RunResult(
        first_name=os.fsdecode(first),
        first_weight=numpy.float32(first_weight),
        second_name=os.fsdecode(second),
        second_weight=numpy.float32(second_weight),
        output_name=os.fsdecode(output_name),
        output=output,
        header_line=os.fsdecode(header_line),
        x=x,
        y=y,
    )


def report(directory: str | os.PathLike, *, executable: str | os.PathLike | None = None) -> dict:
    """The report of `fluxcombiner-report --json` on `directory`, as a dict.

    The report program (`executable`, or report_path()) examines the directory as a run
    would see it and changes nothing. Raises Error with its diagnostic when it cannot
    examine the directory, and FileNotFoundError when the program is not available.
    """
    program = os.fspath(executable) if executable is not None else report_path()
    directory = os.fspath(directory)
    if directory.startswith("-"):  # never taken for an option
        directory = os.path.join(".", directory)
    done = subprocess.run(
        [program, "--json", directory],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        check=False,
    )
    if done.returncode != 0:
        raise Error(_diagnostic(done, "fluxcombiner-report"))
    lines = [line for line in done.stdout.splitlines() if line.strip()]
    if len(lines) != 1:
        raise Error(f"fluxcombiner-report printed {len(lines)} JSON lines for one directory")
    return json.loads(lines[0])


def tool_path() -> str:
    """The fluxcombiner executable: the one this package was built or installed with,
    else the first on PATH. Raises FileNotFoundError when there is none."""
    return _program(_config.tool, "fluxcombiner")


def report_path() -> str:
    """The fluxcombiner-report executable, found as tool_path() finds the tool."""
    return _program(_config.report, "fluxcombiner-report")


def _program(configured: str, name: str) -> str:
    if os.access(configured, os.X_OK) and os.path.isfile(configured):
        return configured
    found = shutil.which(name)
    if found is None:
        raise FileNotFoundError(f"{name} is not available: not at {configured} nor on PATH")
    return found


def _diagnostic(done: subprocess.CompletedProcess, program: str) -> str:
    """The diagnostic a failed program printed, without its "program: " prefix."""
    text = os.fsdecode(done.stderr).strip()
    prefix = program + ": "
    if text.startswith(prefix):
        text = text[len(prefix):]
    return text or f"{program} ended with status {done.returncode} and no diagnostic"


def _float32_vector(values, name: str) -> numpy.ndarray:
    array = numpy.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    return numpy.ascontiguousarray(array.astype(numpy.float32, copy=False))
