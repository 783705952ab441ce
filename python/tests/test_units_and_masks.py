"""merge takes astropy Quantity (converted into the first's units, or refused) and masked
arrays (a masked value is never merged, and the result is masked where nothing merged)."""

import numpy
import pytest

import fluxcombiner
from support import same_bits
from test_merge import random_case, reference_merge

u = pytest.importorskip("astropy.units")
f32 = numpy.float32


def plain_merge(x1, y1, x2, y2, w1=1.0, w2=1.0):
    return fluxcombiner.merge(numpy.asarray(x1, f32), numpy.asarray(y1, f32),
                              numpy.asarray(x2, f32), numpy.asarray(y2, f32), w1, w2)


# The second spectral axis in other units, and how astropy converts it into Angstrom.
AXES = {
    "m": lambda x: (x * u.AA).to(u.m),
    "nm": lambda x: (x * u.AA).to(u.nm),
    "um": lambda x: (x * u.AA).to(u.um),
    # Frequencies, energies and wave numbers falling, as rising wavelengths give them.
    "THz": lambda x: (x * u.AA).to(u.THz, u.spectral()),
    "eV": lambda x: (x * u.AA).to(u.eV, u.spectral()),
    "1/cm": lambda x: (x * u.AA).to(1 / u.cm, u.spectral()),
}


@pytest.mark.parametrize("unit", AXES)
def test_the_second_axis_is_converted_into_the_firsts_unit(unit):
    rng = numpy.random.default_rng(len(unit))
    x1 = numpy.sort(rng.uniform(4000, 5000, 400))
    x2 = numpy.sort(rng.uniform(3990, 5010, 300))
    y1, y2 = rng.standard_normal(400), rng.standard_normal(300)
    second_x = AXES[unit](x2)
    y, merged = fluxcombiner.merge(x1 * u.AA, y1 * u.Jy, second_x, y2 * u.Jy, 0.5, 1.5)
    converted = second_x.to_value(u.AA, u.spectral())
    want_y, want_merged = plain_merge(x1, y1, converted, y2, 0.5, 1.5)
    assert isinstance(y, u.Quantity) and y.unit == u.Jy and y.dtype == f32
    assert same_bits(y.value, want_y) and numpy.array_equal(merged, want_merged)
    assert merged.sum() > 300


def test_a_frequency_axis_rising_holds_nothing_as_falling_abscissae_do():
    x = numpy.linspace(4000, 5000, 50)
    rising = (x * u.AA).to(u.THz, u.spectral())[::-1]  # wavelengths falling
    y, merged = fluxcombiner.merge(x * u.AA, x * u.Jy, rising, x * u.Jy)
    assert not merged.any()


FLUXES = {
    "mJy": (u.Jy, u.mJy, []),
    "erg / (s cm2 Angstrom) against Jy": (u.Jy, u.erg / u.s / u.cm**2 / u.AA, "density"),
    "W / (m2 Hz) against Jy": (u.Jy, u.W / u.m**2 / u.Hz, []),
    "counts": (u.ct, u.ct, []),
}


@pytest.mark.parametrize("case", FLUXES)
def test_the_second_flux_is_converted_into_the_firsts_unit(case):
    first_unit, second_unit, equivalency = FLUXES[case]
    rng = numpy.random.default_rng(7)
    x = numpy.linspace(4000, 5000, 200)
    y1 = rng.uniform(1, 2, 200) * first_unit
    y2 = (rng.uniform(1, 2, 200) * first_unit).to(
        second_unit, u.spectral_density((x + 0.5) * u.AA) if equivalency else [])
    y, merged = fluxcombiner.merge(x * u.AA, y1, (x + 0.5) * u.AA, y2)
    back = y2.to_value(first_unit, u.spectral_density((x + 0.5) * u.AA))
    want_y, want_merged = plain_merge(x, y1.value, x + 0.5, back)
    assert y.unit == first_unit and same_bits(y.value, want_y)
    assert numpy.array_equal(merged, want_merged) and merged.sum() == 198


# Inputs whose units cannot be combined, and what the refusal names.
REFUSED = {
    "axis in a flux unit": (lambda x, y: (x * u.AA, y * u.Jy, x * u.Jy, y * u.Jy),
                            ["Jy", "Angstrom"]),
    "flux against counts": (lambda x, y: (x * u.AA, y * u.Jy, x * u.AA, y * u.ct), ["ct", "Jy"]),
    "second axis without a unit": (lambda x, y: (x * u.AA, y * u.Jy, x, y * u.Jy),
                                   ["second_x has no unit", "Angstrom"]),
    "first axis without a unit": (lambda x, y: (x, y, x * u.nm, y),
                                  ["first_x has no unit", "nm"]),
    "first flux without a unit": (lambda x, y: (x * u.AA, y, x * u.AA, y * u.Jy),
                                  ["first_y has no unit", "Jy"]),
    "flux and axis exchanged": (lambda x, y: (x * u.AA, y * u.Jy, y * u.Jy, x * u.AA),
                                ["Jy", "Angstrom"]),
}


@pytest.mark.parametrize("case", REFUSED)
def test_units_that_do_not_convert_are_refused_naming_both(case):
    make, named = REFUSED[case]
    x = numpy.linspace(4000, 5000, 20)
    with pytest.raises(u.UnitConversionError) as caught:
        fluxcombiner.merge(*make(x, numpy.ones(20)))
    for text in named:
        assert text in str(caught.value)


def masked_case(rng, n, m):
    x1, y1, x2, y2 = random_case(rng, "rising", n, m)
    masks = [rng.random(len(v)) < 0.1 for v in (x1, y1, x2, y2)]
    return (x1, y1, x2, y2), masks


def expected_with_masks(arrays, masks, w1, w2):
    """A masked value as a NaN: no abscissa of a masked first point or masked second
    abscissa holds anything, and an interval whose lower end's ordinate is masked merges
    nothing."""
    x1, y1, x2, y2 = arrays
    x1 = numpy.where(masks[0] | masks[1], f32(numpy.nan), x1)
    x2 = numpy.where(masks[2], f32(numpy.nan), x2)
    y, merged, j = reference_merge(x1, y1, x2, y2, w1, w2, index=True)
    lost = merged & masks[3][numpy.maximum(j, 0)]
    y[lost] = 0
    merged &= ~lost
    return y, merged, numpy.where(merged, j, -1)


@pytest.mark.parametrize("masked_inputs", [(0,), (1,), (2,), (3,), (0, 1, 2, 3)])
def test_masked_values_are_never_merged(masked_inputs):
    rng = numpy.random.default_rng(sum(masked_inputs) + len(masked_inputs))
    arrays, masks = masked_case(rng, 2000, 1500)
    masks = [mask if k in masked_inputs else numpy.zeros_like(mask)
             for k, mask in enumerate(masks)]
    inputs = [numpy.ma.MaskedArray(a, mask=mask) if k in masked_inputs else a
              for k, (a, mask) in enumerate(zip(arrays, masks))]
    y, merged, j = fluxcombiner.merge(*inputs, 0.6, 1.4, return_index=True)
    want_y, want_merged, want_j = expected_with_masks(arrays, masks, f32(0.6), f32(1.4))
    assert isinstance(y, numpy.ma.MaskedArray)
    assert numpy.array_equal(numpy.ma.getmaskarray(y), ~merged)
    assert numpy.array_equal(merged, want_merged) and numpy.array_equal(j, want_j)
    assert same_bits(y.data, want_y)
    assert 0 < merged.sum() < 1998


def test_a_masked_cosmic_ray_does_not_reach_the_result():
    x = numpy.arange(4000, 4020, dtype=f32)
    flux = numpy.ones(20, f32)
    flux[7] = 5000  # a cosmic ray, masked by the reduction
    first = numpy.ma.MaskedArray(flux, mask=numpy.arange(20) == 7)
    y, merged = fluxcombiner.merge(x, first, x - f32(0.5), numpy.full(20, 3, f32))
    assert y[7] is numpy.ma.masked and not merged[7]
    assert y.max() == 2 and merged.sum() == 17
    second = numpy.ma.MaskedArray(numpy.ones(20, f32), mask=numpy.arange(20) == 7)
    y, merged = fluxcombiner.merge(x, numpy.ones(20, f32), x - f32(0.5), second)
    assert list(numpy.flatnonzero(~merged)) == [0, 7, 19]  # 4007 lies above 4006.5


def test_masked_quantities_and_fill_value():
    masked = pytest.importorskip("astropy.utils.masked")
    x = numpy.arange(4000, 4010) * u.AA
    flux = masked.Masked(numpy.ones(10) * u.Jy, mask=numpy.arange(10) == 4)
    y, merged = fluxcombiner.merge(x, flux, x - 0.5 * u.AA, numpy.full(10, 3) * u.Jy,
                                   fill_value=numpy.nan)
    assert isinstance(y, masked.Masked) and y.unit == u.Jy
    assert numpy.array_equal(y.mask, ~merged) and not merged[4]
    assert numpy.isnan(y.unmasked.value[~merged]).all()
    assert (y.unmasked.value[merged] == 2).all()


def test_a_mask_with_nothing_masked_gives_a_masked_result_as_numpy_does():
    x = numpy.arange(6, dtype=f32)
    y, merged = fluxcombiner.merge(numpy.ma.MaskedArray(x), x, x - f32(0.5), x)
    assert isinstance(y, numpy.ma.MaskedArray)
    assert numpy.array_equal(y.mask, ~merged) and merged.sum() == 4
