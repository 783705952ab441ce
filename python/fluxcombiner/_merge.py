"""merge: the tool's merge on arrays of any length, with units and masks."""

from __future__ import annotations

import sys
import warnings
from typing import Any, NamedTuple

import numpy
import numpy.typing

from . import _inputs
from ._fluxcombiner import _merge

f32 = numpy.float32


class Prepared(NamedTuple):
    """Two spectra made ready for the merge: float32 values, what was masked, the units."""

    first_x: numpy.ndarray
    first_y: numpy.ndarray
    second_x: numpy.ndarray
    second_y: numpy.ndarray
    second_y_mask: numpy.ndarray | None  # masked lower ends: their intervals merge nothing
    masked: bool  # whether any input was a masked array
    flux_unit: Any


def prepare(first_x, first_y, second_x, second_y, names=None) -> Prepared:
    """The two spectra as float32 arrays for the merge: the second's abscissae and fluxes
    in the first's units, and each masked value made a NaN where that keeps its point out
    of the merge (a masked first point's abscissa, a masked second abscissa)."""
    names = names or ("first_x", "first_y", "second_x", "second_y")
    parts = [_inputs.split(v, n) for v, n in zip((first_x, first_y, second_x, second_y), names)]
    fx, fy, sx, sy = parts
    x1, x2, _ = _inputs.spectral_axes(fx, sx, (names[0], names[2]))
    y1, y2, flux_unit = _inputs.fluxes(fy, sy, sx, (names[1], names[3]))
    arrays = [_inputs.float32_vector(v, n) for v, n in zip((x1, y1, x2, y2), names)]
    if len(arrays[0]) != len(arrays[1]):
        raise ValueError(f"{names[0]} and {names[1]} must have the same length")
    if len(arrays[2]) != len(arrays[3]):
        raise ValueError(f"{names[2]} and {names[3]} must have the same length")
    first_mask = _either(fx.mask, fy.mask)
    if first_mask is not None:
        arrays[0] = numpy.where(first_mask, f32(numpy.nan), arrays[0])
    if sx.mask is not None:
        arrays[2] = numpy.where(sx.mask, f32(numpy.nan), arrays[2])
    masked = any(p.mask is not None or isinstance(v, numpy.ma.MaskedArray)
                 for p, v in zip(parts, (first_x, first_y, second_x, second_y)))
    return Prepared(*arrays, sy.mask, masked, flux_unit)


def _either(a, b):
    if a is None:
        return b
    return a if b is None else a | b


def merge_prepared(p: Prepared, w1: numpy.float32, w2: numpy.float32, fill_value: float,
                   stacklevel: int):
    """The merge of prepared spectra: (result_y, index), index -1 where nothing merged."""
    fill = f32(fill_value)
    result_y, index = _merge(p.first_x, p.first_y, p.second_x, p.second_y, w1, w2, fill)
    if p.second_y_mask is not None:
        held = index >= 0
        lost = numpy.zeros_like(held)
        lost[held] = p.second_y_mask[index[held]]
        result_y[lost] = fill
        index[lost] = -1
    if w1 + w2 == 0 and (index >= 0).any():
        warnings.warn("the weights sum to zero: the merged points are infinite or NaN",
                      RuntimeWarning, stacklevel=stacklevel + 1)
    return result_y, index


def merge(
    first_x: numpy.typing.ArrayLike,
    first_y: numpy.typing.ArrayLike,
    second_x: numpy.typing.ArrayLike,
    second_y: numpy.typing.ArrayLike,
    first_weight: float = 1.0,
    second_weight: float = 1.0,
    *,
    fill_value: float = 0.0,
    return_index: bool = False,
) -> tuple[numpy.ndarray, ...]:
    """The tool's merge of two spectra, on arrays of any length.

    For each position i from 1 to N - 2 (the first and the last points are never merged)
    whose abscissa ``first_x[i]`` lies in an interval ``(second_x[j], second_x[j + 1]]``
    of the second spectrum (open below, closed above), the result is::

        (first_weight * first_y[i] + second_weight * second_y[j])
            / (first_weight + second_weight)

    evaluated in x86 extended precision and rounded to single precision once. Where
    several intervals hold the abscissa (second abscissae out of order), the last one
    (largest j) decides; a NaN abscissa is never held; falling second abscissae hold
    nothing.

    Parameters
    ----------
    first_x, first_y : array_like, Quantity or masked array
        The first spectrum: its abscissae, on which the result lies, and its ordinates.
    second_x, second_y : array_like, Quantity or masked array
        The second spectrum.
    first_weight, second_weight : float
        The weights, real numbers rounded to ``numpy.float32`` (give a ``numpy.float32``
        to choose the bits).
    fill_value : float, optional
        The ordinate of every point not merged: 0 (the default), as the tool's result file
        shows it, or for example ``numpy.nan``, which a plot shows as a gap.
    return_index : bool, optional
        Return also the index j of the interval that each point took.

    Returns
    -------
    result_y : numpy.ndarray of float32, Quantity or masked array
        ``len(first_x)`` ordinates: merged, or `fill_value`. A Quantity in the unit of
        `first_y` when that is one; a masked array, masked where nothing was merged, when
        an input is masked.
    merged : numpy.ndarray of bool
        True exactly where a point was merged.
    index : numpy.ndarray of int64
        Only with `return_index`: the j of the interval used, -1 where nothing was merged,
        so that anything else can be propagated as the mean is:
        ``second_y[index[merged]]`` are the second ordinates each merged point took.

    Raises
    ------
    ValueError
        When an input is not one-dimensional, or the abscissae and ordinates of a
        spectrum differ in length.
    TypeError
        When an input does not hold real numbers, or a weight is not a real number.
    astropy.units.UnitConversionError
        When the abscissae, or the ordinates, are not convertible into the first's unit,
        or only one of the two has a unit.

    Warns
    -----
    RuntimeWarning
        When the weights sum to zero and a point is merged (it is infinite or NaN), as
        numpy's division warns.

    Notes
    -----
    Inputs of other dtypes are rounded to float32 first (numpy's ``astype``). Quantities:
    the second abscissae are converted into the unit of `first_x` with astropy's spectral
    equivalencies (wavelength, frequency, energy, wave number), the second ordinates into
    the unit of `first_y` (flux densities per wavelength and per frequency into each other
    at the second's abscissae, astropy's ``spectral_density``), in float64, then rounded to
    float32. A masked value counts as a NaN: a point whose abscissa or ordinate is masked
    is never merged, nor is a point whose interval's lower end (j) has a masked ordinate,
    and a masked second abscissa bounds no interval.

    Rising second abscissae cost a binary search a point; second abscissae in no order are
    scanned from the top interval within the tool's capacity (2068 points) and swept in
    O((N + M) log N) beyond it. The GIL is released during the merge.

    Examples
    --------
    >>> import numpy, fluxcombiner
    >>> x = numpy.array([1.0, 2.0, 3.0, 4.0, 5.0])
    >>> y, merged = fluxcombiner.merge(x, [1, 2, 3, 4, 5], x - 0.5, [10, 20, 30, 40, 50])
    >>> y
    array([ 0. , 11. , 16.5, 22. ,  0. ], dtype=float32)
    >>> merged
    array([False,  True,  True,  True, False])

    Unmerged points as NaN, and the interval each point took:

    >>> y, merged, j = fluxcombiner.merge(x, x, x + 1.5, x, fill_value=numpy.nan,
    ...                                   return_index=True)
    >>> y
    array([nan, nan,  2.,  3., nan], dtype=float32)
    >>> j
    array([-1, -1,  0,  1, -1])
    """
    w1 = _inputs.real_weight(first_weight, "first_weight")
    w2 = _inputs.real_weight(second_weight, "second_weight")
    prepared = prepare(first_x, first_y, second_x, second_y)
    result_y, index = merge_prepared(prepared, w1, w2, fill_value, stacklevel=2)
    merged = index >= 0
    result = wrap(result_y, merged, prepared)
    return (result, merged, index) if return_index else (result, merged)


def wrap(result_y: numpy.ndarray, merged: numpy.ndarray, p: Prepared):
    """result_y as the inputs were: a Quantity in the first's flux unit, masked where
    nothing merged when an input was masked."""
    if p.flux_unit is not None:
        units = sys.modules["astropy.units"]
        result = units.Quantity(result_y, p.flux_unit, copy=False)
        if p.masked:
            from astropy.utils.masked import Masked
            result = Masked(result, mask=~merged)
        return result
    if p.masked:
        return numpy.ma.MaskedArray(result_y, mask=~merged)
    return result_y
