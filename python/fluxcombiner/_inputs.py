"""The arrays and weights that the merge takes, from what users hand it: numpy arrays and
sequences, numpy masked arrays, astropy Quantity (and astropy's Masked quantities).

astropy is never imported here: a Quantity can only exist once astropy.units has been
imported, so the module is looked up in sys.modules when it is there.
"""

from __future__ import annotations

import numbers
import sys
from typing import Any, NamedTuple

import numpy

f32 = numpy.float32


class Values(NamedTuple):
    """One input split into its parts: plain values, a mask (None when nothing is masked)
    and a unit (None for values without one)."""

    values: Any
    mask: numpy.ndarray | None
    unit: Any


def astropy_units():
    """astropy.units if it has been imported, else None."""
    return sys.modules.get("astropy.units")


def is_quantity(value) -> bool:
    units = astropy_units()
    return units is not None and isinstance(value, units.Quantity)


def split(value, name: str) -> Values:
    """The plain values, the mask and the unit of one input, which must be one-dimensional."""
    mask = None
    masked = sys.modules.get("astropy.utils.masked")
    if masked is not None and isinstance(value, masked.Masked):
        mask = numpy.asarray(value.mask, dtype=bool)
        value = value.unmasked
    elif isinstance(value, numpy.ma.MaskedArray):
        mask = numpy.ma.getmaskarray(value)
        value = numpy.ma.getdata(value)
    unit = value.unit if is_quantity(value) else None
    shape = numpy.shape(value)
    if len(shape) != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {shape}")
    if mask is not None and not mask.any():
        mask = None
    return Values(value, mask, unit)


def float32_vector(values, name: str) -> numpy.ndarray:
    """Plain values as a contiguous float32 array, rounded once (numpy's astype)."""
    array = numpy.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{name} must hold real numbers, not {array.dtype}")
    return numpy.ascontiguousarray(array.astype(f32, copy=False))


def real_weight(value, name: str) -> numpy.float32:
    """A weight as the run takes it, numpy.float32(value), from a real number only."""
    plain = isinstance(value, numbers.Real) and not isinstance(value, bool)
    zero_d = (isinstance(value, numpy.ndarray) and value.shape == ()
              and value.dtype.kind in "iuf" and not is_quantity(value))
    if not (plain or zero_d):
        raise TypeError(f"{name} must be a real number, not {type(value).__name__} {value!r}")
    return f32(value)


def _no_unit_message(name: str, other: str, unit) -> str:
    return f"{name} has no unit, and {other} is in {unit.to_string()!r}: give both a unit or neither"


def _units_of_both(first: Values, second: Values, names):
    """astropy.units where both values carry a unit, None where neither does; values of
    which only one carries a unit are refused, both named."""
    if first.unit is None and second.unit is None:
        return None
    units = astropy_units()
    if first.unit is None:
        raise units.UnitConversionError(_no_unit_message(names[0], names[1], second.unit))
    if second.unit is None:
        raise units.UnitConversionError(_no_unit_message(names[1], names[0], first.unit))
    return units


def spectral_axes(first: Values, second: Values, names=("first_x", "second_x")):
    """The two spectral axes' values in the first's unit (astropy's spectral equivalencies:
    wavelength, frequency, energy, wave number), and that unit (None without units)."""
    units = _units_of_both(first, second, names)
    if units is None:
        return first.values, second.values, None
    converted = units.Quantity(second.values, copy=False).to_value(
        first.unit, equivalencies=units.spectral())
    return units.Quantity(first.values, copy=False).value, converted, first.unit


def fluxes(first: Values, second: Values, second_axis: Values,
           names=("first_y", "second_y")):
    """The two fluxes' values in the first's unit, and that unit (None without units). A
    flux density per wavelength and one per frequency are converted into each other at the
    second spectrum's own abscissae (astropy's spectral_density)."""
    units = _units_of_both(first, second, names)
    if units is None:
        return first.values, second.values, None
    return (units.Quantity(first.values, copy=False).value,
            flux_in(second.values, first.unit, second_axis), first.unit)


def flux_in(values, unit, axis: Values):
    """`values` (a Quantity) in `unit`, as fluxes converts the second spectrum's."""
    units = astropy_units()
    quantity = units.Quantity(values, copy=False)
    if quantity.unit == unit:
        return quantity.value
    equivalencies = []
    if axis.unit is not None:
        equivalencies = units.spectral_density(units.Quantity(axis.values, copy=False))
    return quantity.to_value(unit, equivalencies=equivalencies)
