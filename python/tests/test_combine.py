"""combine merges two specutils spectra: the first's axis and units, the merged flux, the
mask of the points not merged, and the propagated uncertainty, bit for bit."""

import numpy
import pytest

import fluxcombiner
from support import same_bits

specutils = pytest.importorskip("specutils")
u = pytest.importorskip("astropy.units")
nddata = pytest.importorskip("astropy.nddata")

f32 = numpy.float32
ld = numpy.longdouble
FORMS = {"StdDevUncertainty": nddata.StdDevUncertainty,
         "VarianceUncertainty": nddata.VarianceUncertainty,
         "InverseVariance": nddata.InverseVariance}


def spectra(rng, n=500, m=400, first=None, second=None, mask=False):
    x1 = numpy.sort(rng.uniform(4000, 5000, n))
    x2 = numpy.sort(rng.uniform(3980, 5020, m))
    a = specutils.Spectrum1D(
        flux=rng.uniform(1, 2, n) * u.Jy, spectral_axis=x1 * u.AA,
        uncertainty=first(rng.uniform(0.01, 0.2, n)) if first else None,
        mask=(rng.random(n) < 0.05) if mask else None)
    b = specutils.Spectrum1D(
        flux=rng.uniform(1, 2, m) * u.Jy, spectral_axis=x2 * u.AA,
        uncertainty=second(rng.uniform(0.01, 0.2, m)) if second else None,
        mask=(rng.random(m) < 0.05) if mask else None)
    return a, b


def reference_uncertainty(form, w1, u1, w2, u2):
    """The propagated uncertainty as its definition reads, in long double, rounded once."""
    a, b = ld(f32(w1)), ld(f32(w2))
    u1, u2 = numpy.asarray(u1, f32).astype(ld), numpy.asarray(u2, f32).astype(ld)
    if form == "StdDevUncertainty":
        value = numpy.sqrt(a * a * (u1 * u1) + b * b * (u2 * u2)) / numpy.abs(a + b)
    elif form == "VarianceUncertainty":
        value = (a * a * u1 + b * b * u2) / ((a + b) * (a + b))
    else:
        value = ((a + b) * (a + b)) / (a * a / u1 + b * b / u2)
    return value.astype(f32)


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("weights", [(1.0, 0.75), (0.3, 1.7), (2.0, -0.5)])
def test_the_uncertainty_is_propagated_bit_for_bit(form, weights):
    assert numpy.finfo(ld).nmant == 63, "x86 extended precision"
    rng = numpy.random.default_rng(len(form) + int(weights[1] * 4))
    a, b = spectra(rng, first=FORMS[form], second=FORMS[form])
    c = fluxcombiner.combine(a, b, *weights)
    y, merged, j = fluxcombiner.merge(a.spectral_axis, a.flux, b.spectral_axis, b.flux,
                                      *weights, fill_value=numpy.nan, return_index=True)
    assert isinstance(c, specutils.Spectrum1D)
    assert numpy.array_equal(c.spectral_axis, a.spectral_axis)
    assert c.flux.unit == u.Jy and same_bits(c.flux.value, y.value)
    assert numpy.array_equal(c.mask, ~merged) and merged.sum() > 450
    assert type(c.uncertainty) is FORMS[form] and c.uncertainty.unit == a.uncertainty.unit
    i = numpy.flatnonzero(merged)
    want = reference_uncertainty(form, weights[0], a.uncertainty.array[i], weights[1],
                                 b.uncertainty.array[j[i]])
    assert same_bits(c.uncertainty.array[i], want)
    assert numpy.isnan(c.uncertainty.array[~merged]).all()


@pytest.mark.parametrize("first, second", [("StdDevUncertainty", "VarianceUncertainty"),
                                           ("InverseVariance", "StdDevUncertainty"),
                                           ("VarianceUncertainty", "InverseVariance")])
def test_a_second_uncertainty_of_another_form_is_converted_into_the_firsts(first, second):
    rng = numpy.random.default_rng(3)
    a, b = spectra(rng, first=FORMS[first], second=FORMS[second])
    c = fluxcombiner.combine(a, b, 1.0, 0.75)
    _, merged, j = fluxcombiner.merge(a.spectral_axis, a.flux, b.spectral_axis, b.flux, 1.0,
                                      0.75, return_index=True)
    s2 = b.uncertainty.array.astype(numpy.float64)
    variance = {"StdDevUncertainty": s2**2, "VarianceUncertainty": s2,
                "InverseVariance": 1 / s2}[second]
    converted = {"StdDevUncertainty": numpy.sqrt(variance), "VarianceUncertainty": variance,
                 "InverseVariance": 1 / variance}[first]
    i = numpy.flatnonzero(merged)
    want = reference_uncertainty(first, 1.0, a.uncertainty.array[i], 0.75, converted[j[i]])
    assert type(c.uncertainty) is FORMS[first] and same_bits(c.uncertainty.array[i], want)


def test_the_second_spectrum_in_other_units():
    rng = numpy.random.default_rng(5)
    a, b = spectra(rng, first=nddata.StdDevUncertainty, second=nddata.VarianceUncertainty)
    other = specutils.Spectrum1D(flux=b.flux.to(u.mJy), spectral_axis=b.spectral_axis.to(u.nm),
                                 uncertainty=nddata.VarianceUncertainty(
                                     b.uncertainty.array * 1e6, unit=u.mJy**2))
    same = fluxcombiner.combine(a, b, 1.0, 0.5)
    # Flux in mJy, uncertainty as a variance in mJy2; then flux and uncertainty per
    # wavelength, erg / (s cm2 Angstrom), converted at the second's own wavelengths.
    density = u.erg / u.s / u.cm**2 / u.AA
    factor = (numpy.ones(len(b.flux)) * u.Jy).to_value(density,
                                                       u.spectral_density(b.spectral_axis))
    by_wavelength = specutils.Spectrum1D(
        flux=b.flux.to(density, u.spectral_density(b.spectral_axis)),
        spectral_axis=b.spectral_axis.to(u.nm),
        uncertainty=nddata.VarianceUncertainty(b.uncertainty.array * factor**2))
    for spectrum in (other, by_wavelength):
        c = fluxcombiner.combine(a, spectrum, 1.0, 0.5)
        assert c.flux.unit == u.Jy and c.spectral_axis.unit == u.AA
        assert numpy.array_equal(c.mask, same.mask) and (~c.mask).sum() > 450
        # Converted in float64, then rounded: within a unit in the last place of the same
        # merge.
        numpy.testing.assert_array_max_ulp(c.flux.value[~c.mask], same.flux.value[~c.mask], 1)
        numpy.testing.assert_array_max_ulp(c.uncertainty.array[~c.mask],
                                           same.uncertainty.array[~c.mask], 1)


def test_masks_and_a_missing_uncertainty():
    rng = numpy.random.default_rng(9)
    a, b = spectra(rng, first=nddata.StdDevUncertainty, mask=True)
    c = fluxcombiner.combine(a, b)
    y, merged = fluxcombiner.merge(numpy.ma.MaskedArray(a.spectral_axis.value, a.mask),
                                   a.flux.value, b.spectral_axis.value,
                                   numpy.ma.MaskedArray(b.flux.value, b.mask))
    assert a.mask.any() and b.mask.any()
    assert numpy.array_equal(c.mask, ~merged) and not merged[a.mask].any()
    assert same_bits(c.flux.value[merged], y.data[merged])
    assert numpy.isnan(c.flux.value[~merged]).all()
    assert c.uncertainty is None, "only the first carries an uncertainty"
    filled = fluxcombiner.combine(a, b, fill_value=0)
    assert (filled.flux.value[~merged] == 0).all()


@pytest.mark.parametrize("make, error, match", [
    (lambda a, b: fluxcombiner.combine(a.flux, b), TypeError, "first must be a specutils"),
    (lambda a, b: fluxcombiner.combine(a, (b.spectral_axis, b.flux)), TypeError,
     "second must be a specutils"),
    (lambda a, b: fluxcombiner.combine(a, specutils.Spectrum1D(
        flux=numpy.ones((2, 400)) * u.Jy, spectral_axis=b.spectral_axis)), ValueError,
     "one-dimensional"),
    (lambda a, b: fluxcombiner.combine(a, specutils.Spectrum1D(
        flux=b.flux.value * u.ct, spectral_axis=b.spectral_axis)), u.UnitConversionError, "ct"),
    (lambda a, b: fluxcombiner.combine(a, b, "1"), TypeError, "first_weight must be a real"),
])
def test_what_combine_refuses(make, error, match):
    a, b = spectra(numpy.random.default_rng(1))
    with pytest.raises(error, match=match):
        make(a, b)


def test_weights_summing_to_zero_warn_and_mask():
    a, b = spectra(numpy.random.default_rng(2))
    with pytest.warns(RuntimeWarning, match="the weights sum to zero"):
        c = fluxcombiner.combine(a, b, 1.0, -1.0)
    _, merged = fluxcombiner.merge(a.spectral_axis, a.flux, b.spectral_axis, b.flux, 1.0, -1.0)
    assert merged.sum() > 450
    assert not numpy.isfinite(c.flux.value[merged]).any()
    assert c.mask.all(), "every merged flux is infinite or NaN, and masked"


def test_the_firsts_meta_is_kept():
    a, b = spectra(numpy.random.default_rng(3))
    a.meta["header"] = {"OBJECT": "HD163296", "SPECSYS": "BARYCENT"}
    b.meta["header"] = {"OBJECT": "other"}
    c = fluxcombiner.combine(a, b)
    assert c.meta == a.meta and c.meta is not a.meta
    c.meta["note"] = "combined"
    assert "note" not in a.meta


def test_zero_and_infinite_uncertainties_convert_without_a_warning(recwarn):
    rng = numpy.random.default_rng(6)
    a, b = spectra(rng, n=50, m=50, first=nddata.StdDevUncertainty,
                   second=nddata.InverseVariance)
    b.uncertainty.array[::7] = 0  # no information: an infinite standard deviation
    c = fluxcombiner.combine(a, b, 1.0, 1.0)
    _, merged, j = fluxcombiner.merge(a.spectral_axis, a.flux, b.spectral_axis, b.flux,
                                      return_index=True)
    assert len(recwarn) == 0
    infinite = merged & (j % 7 == 0)
    assert infinite.any() and numpy.isinf(c.uncertainty.array[infinite]).all()


@pytest.mark.parametrize("cards1, cards2, match", [
    ({"CTYPE1": "WAVE"}, {"CTYPE1": "AWAV"},
     r"the second spectrum's wavelengths are in air \(CTYPE1 = 'AWAV'\), the first's in "
     r"vacuum \(CTYPE1 = 'WAVE'\)"),
    ({"AIRORVAC": "vac"}, {"CTYPE1": "AWAV-LOG"}, r"in air .* the first's in vacuum "
     r"\(AIRORVAC = 'vac'\)"),
    ({"SPECSYS": "BARYCENT"}, {"SPECSYS": "TOPOCENT"},
     r"SPECSYS = 'TOPOCENT', the first's in SPECSYS = 'BARYCENT'"),
])
def test_frames_that_differ_are_refused(cards1, cards2, match):
    fits = pytest.importorskip("astropy.io.fits")
    a, b = spectra(numpy.random.default_rng(4))
    a.meta["header"] = fits.Header(cards1)
    b.meta["header"] = fits.Header(cards2)
    with pytest.raises(ValueError, match=match):
        fluxcombiner.combine(a, b)
    b.meta["header"] = fits.Header({"OBJECT": "says nothing of its frame"})
    assert fluxcombiner.combine(a, b).meta == a.meta
