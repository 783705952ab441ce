"""read_spectrum and write_spectrum: spectrum files by the tool's own reader and writer."""

from __future__ import annotations

import os

import numpy
import numpy.typing

from . import _inputs
from ._fluxcombiner import Spectrum, SpectrumHeader, _read_spectrum, _write_spectrum

#: The most points a spectrum file may hold: the tool's capacity.
MAX_POINTS = 2068


def read_spectrum(path: str | bytes | os.PathLike) -> Spectrum:
    """Reads the spectrum file at `path` with the tool's reader.

    Every form the tool reads reads the same: repeat counts (``3*1.0``), null values
    (``,,``) that leave a value blank or zero, a slash that ends a record, quoted texts,
    ``d`` exponents. As for the tool, trailing blanks of the name are dropped. Each file is
    read afresh (in a run, the second file's nulls keep the first file's values). The file
    is never created or changed.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file, relative to the current directory unless absolute.

    Returns
    -------
    Spectrum
        The ten header values (see `SpectrumHeader`) and the points as numpy.float32
        arrays ``x`` and ``y`` of ``max(point_count, 0)`` elements.

    Raises
    ------
    FileNotFoundError, PermissionError, IsADirectoryError, OSError
        When the file cannot be opened or read; ``strerror`` (and the text after
        ``[Errno N]``) is the tool's diagnostic, such as ``open_channel on channel 25
        (a.dat): the file does not exist`` (the file is read on the first spectrum's
        channel).
    Error
        When the tool's reader refuses the contents, with its diagnostic: ``read_free on
        channel 25 (a.dat), line 7: "1.2.3" is not a real``, or a count above the
        capacity of 2068 points.

    Examples
    --------
    >>> import fluxcombiner
    >>> with open("s.dat", "w") as f:
    ...     _ = f.write("3 HD163296 20260102 RA 269.089 DEC -21.956 EXP 1200. 'blue arm'\\n"
    ...                 "4000 1.5\\n4002 2*2.5\\n4004 3d0\\n")
    >>> s = fluxcombiner.read_spectrum("s.dat")
    >>> s.object_name, s.first_tag, s.first_value, s.note
    ('HD163296', 'RA', 269.089, 'blue arm')
    >>> s.x, s.y
    (array([4000., 4002., 4004.], dtype=float32), array([1.5, 2.5, 3. ], dtype=float32))
    >>> fluxcombiner.read_spectrum("missing.dat")
    Traceback (most recent call last):
    ...
    FileNotFoundError: [Errno 2] open_channel on channel 25 (missing.dat): the file does not exist
    """
    return _read_spectrum(os.fsencode(path))


def write_spectrum(path: str | bytes | os.PathLike, header: SpectrumHeader,
                   x: numpy.typing.ArrayLike, y: numpy.typing.ArrayLike) -> None:
    """Writes a spectrum file at `path` that the tool reads back to the same bits.

    Texts are written between apostrophes, so blanks, commas, slashes and quotes in them
    survive; reals in the shortest form that reads back to the same single-precision
    value. An existing file is replaced as the tool replaces its result.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file to write.
    header : SpectrumHeader
        The header values (a `Spectrum` is one). Its point_count is not used: the file's
        count is ``len(x)``.
    x, y : array_like or masked array
        One-dimensional, of the same length, at most 2068 points (the tool's capacity, as
        `read_spectrum` reads); rounded to numpy.float32 first (numpy's astype). A masked
        value is written as NaN. The file holds plain numbers: give a Quantity's values in
        the unit you mean (``x.to_value(u.AA)``).

    Raises
    ------
    ValueError
        When x and y are not one-dimensional or differ in length.
    TypeError
        When x or y is an astropy Quantity, whose unit the file could not keep.
    Error
        With more than 2068 points, with the diagnostic ``read_spectrum`` would give
        (``write_spectrum on channel 27 (w.dat): the count 3000 exceeds the capacity of
        2068 points``); the file is not touched.
    FileNotFoundError, PermissionError, IsADirectoryError, OSError
        When the file cannot be written, with the tool's diagnostic (the file is written
        on the result's channel, 27).

    Examples
    --------
    >>> import fluxcombiner
    >>> header = fluxcombiner.SpectrumHeader(object_name="HD163296", note="a, b / c")
    >>> fluxcombiner.write_spectrum("w.dat", header, [4000, 4002], [1.0e-15, 2.5e-15])
    >>> print(open("w.dat").read(), end="")
    2 'HD163296' '' '' 0 '' 0 '' 0 'a, b / c'
    4000 1E-15
    4002 2.5E-15
    >>> fluxcombiner.read_spectrum("w.dat").note
    'a, b / c'
    """
    xs, ys = _points(x, "x"), _points(y, "y")
    _write_spectrum(os.fsencode(path), header, xs, ys)


def _points(values, name: str):
    """A column of a spectrum file: float32, masked values NaN, never a unit dropped."""
    parts = _inputs.split(values, name)
    if parts.unit is not None:
        raise TypeError(f"{name} is a Quantity in {parts.unit.to_string()!r}, and a spectrum "
                        f"file holds plain numbers: give {name}.to_value(unit)")
    column = _inputs.float32_vector(parts.values, name)
    if parts.mask is not None:
        column = numpy.where(parts.mask, numpy.float32(numpy.nan), column)
    return column
