"""stack: N spectra resampled onto one grid and averaged, against the definitions computed
here in numpy long double, operation by operation in the order doc/stack.md gives."""

import numpy
import pytest

import fluxcombiner
from support import same_bits

f32 = numpy.float32
ld = numpy.longdouble


# --- The definitions, computed independently ------------------------------------------

def edges(x):
    x = numpy.asarray(x, f32).astype(ld)
    e = numpy.empty(len(x) + 1, dtype=ld)
    e[0] = x[0] - (x[1] - x[0]) / ld(2)
    e[1:-1] = (x[:-1] + x[1:]) / ld(2)
    e[-1] = x[-1] + (x[-1] - x[-2]) / ld(2)
    return e


def rising(x, y, v):
    x = numpy.asarray(x, f32)
    if x[1] < x[0]:
        return x[::-1], y[::-1], v[::-1]
    return x, y, v


def resampled(mode, x, y, v, grid, is_grid=False):
    """[(r, v) or None] at each grid point: y and v long double arrays, NaN for unusable."""
    x, y, v = rising(x, y, v)
    xl = x.astype(ld)
    out = []
    if mode == "flux-conserving":
        e, big_e = edges(x), edges(grid)
        for m in range(len(grid)):
            lo, hi = big_e[m], big_e[m + 1]
            if lo < e[0] or hi > e[-1]:
                out.append(None)
                continue
            a = b = ld(0)
            bad = False
            for k in range(len(x)):
                ov = min(hi, e[k + 1]) - max(lo, e[k])
                if ov > 0:
                    bad = bad or numpy.isnan(y[k]) or not numpy.isfinite(v[k])
                    a += ov * y[k]
                    b += (ov * ov) * v[k]
            width = hi - lo
            out.append(None if bad else (a / width, b / (width * width)))
        return out
    for m, g in enumerate(numpy.asarray(grid, f32).astype(ld)):
        if mode == "lower-end":
            if is_grid:
                j = m
            else:
                j = numpy.searchsorted(xl, g, side="left") - 1  # x_j < g <= x_{j+1}
                if j < 0 or j + 1 >= len(x):
                    out.append(None)
                    continue
            ok = not numpy.isnan(y[j]) and numpy.isfinite(v[j])
            out.append((y[j], v[j]) if ok else None)
            continue
        j = numpy.searchsorted(xl, g, side="right") - 1  # x_j <= g < x_{j+1}
        if j < 0 or (j == len(x) - 1 and g != xl[j]):
            out.append(None)
            continue
        t = ld(0) if j == len(x) - 1 else (g - xl[j]) / (xl[j + 1] - xl[j])
        if t == 0:
            ok = not numpy.isnan(y[j]) and numpy.isfinite(v[j])
            out.append((y[j], v[j]) if ok else None)
            continue
        ok = all(not numpy.isnan(y[q]) and numpy.isfinite(v[q]) for q in (j, j + 1))
        r = y[j] + t * (y[j + 1] - y[j])
        var = ((ld(1) - t) * (ld(1) - t)) * v[j] + (t * t) * v[j + 1]
        out.append((r, var) if ok else None)
    return out


def reference(spectra, weights=None, resample="flux-conserving", grid=None, ivar=False):
    """(grid, flux, sigma, count) of tuples (x, y, sigma) without rejection."""
    own = grid is None
    if own:
        x0 = numpy.asarray(spectra[0][0], f32)
        grid = x0[::-1] if x0[1] < x0[0] else x0
    grid = numpy.asarray(grid, f32)
    weights = [f32(1)] * len(spectra) if weights is None else [f32(w) for w in weights]
    columns = []
    for i, (x, y, s) in enumerate(spectra):
        yl = numpy.asarray(y, f32).astype(ld)
        sl = numpy.asarray(s, f32).astype(ld)
        columns.append(resampled(resample, x, yl, sl * sl, grid, is_grid=own and i == 0))
    flux, sigma, count = [], [], []
    for m in range(len(grid)):
        w_sum = a = b = ld(0)
        n = 0
        for i, column in enumerate(columns):
            if column[m] is None:
                continue
            r, v = column[m]
            w = ld(weights[i]) / v if ivar else ld(weights[i])
            w_sum += w
            a += w * r
            b += (w * w) * v
            n += 1
        flux.append(f32(a / w_sum) if n else f32(numpy.nan))
        sigma.append(f32(numpy.sqrt(b) / abs(w_sum)) if n else f32(numpy.nan))
        count.append(n)
    return grid, numpy.array(flux, f32), numpy.array(sigma, f32), numpy.array(count)


def exposures(rng, count=3, n=300, falling=(), span=(4000.0, 4100.0)):
    out = []
    for i in range(count):
        step = (span[1] - span[0] - 2 * i) / n
        x = (numpy.linspace(span[0] + 4 * i, span[1] + 2 * i, n)
             + rng.uniform(-0.3, 0.3, n) * step).astype(f32)
        y = (1 + 0.5 * numpy.sin(x / 3.0) + rng.normal(0, 0.05, n)).astype(f32)
        s = rng.uniform(0.02, 0.2, n).astype(f32)
        if i in falling:
            x, y, s = x[::-1], y[::-1], s[::-1]
        out.append((x, y, s))
    return out


# --- Against the definitions -----------------------------------------------------------

@pytest.mark.parametrize("resample", ["linear", "flux-conserving", "lower-end"])
@pytest.mark.parametrize("weights,grid", [(None, None), ((0.5, 1.25, 2.0), None),
                                          ((1.0, 0.3, 0.7), numpy.arange(3990, 4110, 0.37))])
def test_flux_uncertainty_and_count_bit_for_bit(resample, weights, grid):
    assert numpy.finfo(ld).nmant == 63, "x86 extended precision"
    rng = numpy.random.default_rng(7)
    spectra = exposures(rng, falling=(1,))
    r = fluxcombiner.stack(spectra, weights, resample=resample, grid=grid)
    x, flux, sigma, count = reference(spectra, weights, resample, grid)
    assert same_bits(r.x, x)
    assert same_bits(r.y, flux)
    assert same_bits(r.sigma, sigma)
    assert numpy.array_equal(r.count, count) and r.count.dtype == numpy.int32
    assert numpy.array_equal(r.mask, count == 0)
    assert 0 < (count == 3).sum() and (count < 3).any()


@pytest.mark.parametrize("resample", ["linear", "flux-conserving"])
def test_threads_give_the_bits_of_one(resample):
    rng = numpy.random.default_rng(13)
    spectra = exposures(rng, count=4, n=20000, falling=(2,))
    one = fluxcombiner.stack(spectra, "ivar", resample=resample, reject="sigma")
    four = fluxcombiner.stack(spectra, "ivar", resample=resample, reject="sigma", threads=4)
    assert same_bits(one.y, four.y) and same_bits(one.sigma, four.sigma)
    assert numpy.array_equal(one.count, four.count)


@pytest.mark.parametrize("resample", ["linear", "flux-conserving"])
def test_inverse_variance_weights_bit_for_bit(resample):
    rng = numpy.random.default_rng(11)
    spectra = exposures(rng, count=4, falling=(0, 2))
    r = fluxcombiner.stack(spectra, "ivar", resample=resample)
    x, flux, sigma, count = reference(spectra, None, resample, ivar=True)
    assert same_bits(r.y, flux) and same_bits(r.sigma, sigma)
    assert numpy.array_equal(r.count, count)


@pytest.mark.parametrize("resample", ["linear", "flux-conserving"])
def test_a_spectrum_stacked_with_itself_is_itself(resample):
    rng = numpy.random.default_rng(3)
    x, y, s = exposures(rng, count=1, n=1000)[0]
    r = fluxcombiner.stack([(x, y, s), (x, y, s)], resample=resample)
    assert same_bits(r.x, x) and same_bits(r.y, y)
    assert numpy.all(r.count == 2)
    r = fluxcombiner.stack([(x, y), (x, y), (x, y)], resample=resample)
    assert same_bits(r.y, y) and r.sigma is None


# --- specutils spectra ---------------------------------------------------------------

def test_spectrum1d_units_uncertainty_mask_and_meta():
    specutils = pytest.importorskip("specutils")
    u = pytest.importorskip("astropy.units")
    nddata = pytest.importorskip("astropy.nddata")
    rng = numpy.random.default_rng(5)
    (x1, y1, s1), (x2, y2, s2) = exposures(rng, count=2)
    a = specutils.Spectrum1D(flux=y1 * u.Jy, spectral_axis=x1 * u.AA,
                             uncertainty=nddata.VarianceUncertainty(s1.astype(numpy.float64) ** 2),
                             meta={"object": "HD 1"})
    # The second in nm and mJy, with a standard deviation: converted into the first's units.
    b = specutils.Spectrum1D(flux=(y2 * 1000) * u.mJy, spectral_axis=(x2 / 10) * u.nm,
                             uncertainty=nddata.StdDevUncertainty(s2 * 1000))
    c = fluxcombiner.stack([a, b], resample="linear")
    assert isinstance(c.uncertainty, nddata.VarianceUncertainty)
    assert c.flux.unit == u.Jy and c.spectral_axis.unit == u.AA
    assert c.meta["object"] == "HD 1" and numpy.array_equal(c.meta["count"], c.mask * 0 +
                                                             c.meta["count"])
    plain = fluxcombiner.stack(
        [(x1, y1, numpy.sqrt(s1.astype(numpy.float64) ** 2)),
         ((x2 / 10 * u.nm).to_value(u.AA).astype(f32), (y2 * 1000 * u.mJy).to_value(u.Jy),
          s2 * 1000 / 1000)], resample="linear")
    assert same_bits(c.flux.value, plain.y)
    assert numpy.array_equal(c.meta["count"], plain.count)
    assert numpy.array_equal(c.mask, plain.count == 0)

    with pytest.raises(u.UnitConversionError,
                       match="spectrum 2's flux in 'm' does not convert into the first spectrum's 'Jy'"):
        fluxcombiner.stack([a, specutils.Spectrum1D(flux=y2 * u.m, spectral_axis=x2 * u.AA)])


def test_lower_end_with_two_spectra_is_combine_at_the_interior_points():
    specutils = pytest.importorskip("specutils")
    u = pytest.importorskip("astropy.units")
    rng = numpy.random.default_rng(9)
    (x1, y1, _), (x2, y2, _) = exposures(rng, count=2, n=500)
    a = specutils.Spectrum1D(flux=y1 * u.Jy, spectral_axis=x1 * u.AA)
    for second in (specutils.Spectrum1D(flux=y2 * u.Jy, spectral_axis=x2 * u.AA), a):
        for weights in ((1.0, 1.0), (0.75, 2.5)):
            combined = fluxcombiner.combine(a, second, *weights)
            stacked = fluxcombiner.stack([a, second], weights, resample="lower-end")
            merged = ~combined.mask
            assert merged.sum() > 400
            assert same_bits(stacked.flux.value[merged], combined.flux.value[merged])
            assert numpy.all(stacked.meta["count"][merged] == 2)


# --- Rejection -----------------------------------------------------------------------

@pytest.mark.parametrize("with_sigma", [True, False])
@pytest.mark.parametrize("reject", ["sigma", "minmax"])
def test_a_cosmic_ray_in_one_of_five_exposures_is_rejected(with_sigma, reject):
    rng = numpy.random.default_rng(21)
    x = numpy.linspace(5000, 5100, 400).astype(f32)
    spectra = []
    for i in range(5):
        y = (40 + rng.normal(0, 1, len(x))).astype(f32)
        if i == 2:
            y[200] = 400.0
        sigma = numpy.full(len(x), 1.0, f32)
        spectra.append((x, y, sigma) if with_sigma else (x, y))
    kept = fluxcombiner.stack(spectra, resample="linear")
    r = fluxcombiner.stack(spectra, resample="linear", reject=reject)
    assert kept.y[200] > 100 and kept.count[200] == 5
    assert 37 < r.y[200] < 43
    if reject == "sigma":
        assert r.count[200] == 4
        if with_sigma:  # elsewhere noise alone: at most a few points lose a value
            assert (r.count == 5).sum() > 390
        others = [s for i, s in enumerate(spectra) if i != 2]
        assert same_bits(r.y[200], fluxcombiner.stack(others, resample="linear").y[200])
    else:
        assert numpy.all(r.count == 3)


def test_masked_nan_and_zero_inverse_variance_never_count():
    x = numpy.arange(10, dtype=f32)
    good = numpy.full(10, 49.8, f32)
    junk = numpy.full(10, 549.6, f32)
    junk_sigma = numpy.ones(10, f32)
    junk_sigma[4] = numpy.inf  # an inverse variance of 0
    masked = numpy.ma.MaskedArray(junk, mask=numpy.arange(10) == 6)
    nan = good.copy()
    nan[8] = numpy.nan
    r = fluxcombiner.stack([(x, nan, numpy.ones(10, f32)), (x, masked, junk_sigma)], "ivar",
                           resample="linear")
    assert list(r.count) == [2, 2, 2, 2, 1, 2, 1, 2, 1, 2]
    assert r.y[4] == f32(49.8) and r.y[6] == f32(49.8) and r.y[8] == f32(549.6)


# --- Refusals ------------------------------------------------------------------------

@pytest.mark.parametrize("call,error,message", [
    (lambda s: fluxcombiner.stack([s, (s[0][[0, 1, 1, 3]], s[1])]), ValueError,
     "spectrum 2: the wavelength at point 3 .* repeats the one before it"),
    (lambda s: fluxcombiner.stack([s[:2], s[:2]], "ivar"), ValueError,
     "spectrum 1: it carries no uncertainties, which inverse-variance weights need"),
    (lambda s: fluxcombiner.stack([s], (1.0, 2.0)), ValueError, "1 spectra but 2 weights"),
    (lambda s: fluxcombiner.stack([s], resample="cubic"), ValueError, "resample must be"),
    (lambda s: fluxcombiner.stack([s], reject="median"), ValueError, "reject must be"),
    (lambda s: fluxcombiner.stack([s], grid=[3.0, 2.0, 1.0]), ValueError,
     "the grid's point 2 .* is not above the one before it"),
    (lambda s: fluxcombiner.stack([s, s[0]]), TypeError, r"spectra\[1\] must be a tuple"),
    (lambda s: fluxcombiner.stack([]), ValueError, "no spectrum to stack"),
    (lambda s: fluxcombiner.stack([s], threads=0), ValueError, "threads must be"),
])
def test_refusals(call, error, message):
    x = numpy.arange(4, dtype=f32)
    with pytest.raises(error, match=message):
        call((x, x + 1, x * 0 + 1))
