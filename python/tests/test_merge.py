"""merge gives the tool's result bit for bit, and keeps to it beyond the tool's capacity."""

import decimal
import fractions
import numbers

import numpy
import pytest

import fluxcombiner
from support import (EXAMPLE, read_result, run_tool_ok, same_bits, write_control,
                     write_plain_spectrum)

CAPACITY = 2068
f32 = numpy.float32


def check_against_tool(directory, x1, y1, x2, y2, w1, w2):
    """Runs the tool on the two spectra and compares its result file with merge()."""
    write_plain_spectrum(directory / "a.dat", x1, y1)
    write_plain_spectrum(directory / "b.dat", x2, y2)
    write_control(directory, "a.dat", w1, "b.dat", w2)
    run_tool_ok(directory)
    _, shown_x, shown_y = read_result(directory / "result.dat")

    result_y, merged = fluxcombiner.merge(x1, y1, x2, y2, w1, w2)
    n = len(x1)
    assert result_y.dtype == numpy.float32 and merged.dtype == numpy.bool_
    assert len(result_y) == len(merged) == n
    if n == 0:
        return result_y, merged
    assert not merged[0] and not merged[-1], "the first and last points are never merged"
    # Points not merged hold 0 in result_y, and the tool writes them as "0 0".
    assert same_bits(result_y[~merged], numpy.zeros((~merged).sum(), f32))
    inner = slice(1, max(n - 1, 1))
    assert len(shown_x) == max(n - 2, 0)
    assert same_bits(shown_x, numpy.where(merged, x1, f32(0))[inner])
    assert same_bits(shown_y, result_y[inner])
    return result_y, merged


def test_the_example_merges_as_the_tool_merges_it(tmp_path):
    for name in ("fluxcombiner.in", "night1.dat", "night2.dat"):
        (tmp_path / name).write_bytes((EXAMPLE / name).read_bytes())
    run_tool_ok(tmp_path)
    _, shown_x, shown_y = read_result(tmp_path / "combined.dat")
    a = fluxcombiner.read_spectrum(tmp_path / "night1.dat")
    b = fluxcombiner.read_spectrum(tmp_path / "night2.dat")
    result_y, merged = fluxcombiner.merge(a.x, a.y, b.x, b.y, 1.0, 0.75)
    assert same_bits(shown_y, result_y[1:-1])
    assert same_bits(shown_x, numpy.where(merged, a.x, f32(0))[1:-1])
    # 4302 lies in (4301, 4303]: (1.0 * its own flux + 0.75 * the flux at 4301) / 1.75.
    assert merged.sum() == 148 and a.x[151] == 4302 and merged[151]


# Second abscissae of every order the merge treats in its own way.
def second_abscissae(rng, shape, m, low, high):
    x = numpy.sort(rng.uniform(low, high, m)).astype(f32)
    if shape == "rising":
        return x
    if shape == "rising, equal neighbours":
        return numpy.round(x / 7) * 7
    if shape == "falling":
        return x[::-1].copy()
    if shape == "shuffled":
        return rng.permutation(x)
    if shape == "rising, a few swapped pairs":
        for k in rng.integers(0, max(m - 1, 1), 5):
            x[k], x[k + 1] = x[k + 1], x[k]
        return x
    if shape == "sawtooth of 50 runs":
        return numpy.concatenate([numpy.sort(part) for part in numpy.array_split(
            rng.uniform(low, high, m).astype(f32), 50)])
    if shape == "rising, NaN among":
        x[rng.integers(0, m, max(m // 50, 1))] = numpy.nan
        return x
    if shape == "constant":
        return numpy.full(m, f32(x[m // 2] if m else 0))
    raise AssertionError(shape)


SHAPES = ["rising", "rising, equal neighbours", "falling", "shuffled",
          "rising, a few swapped pairs", "sawtooth of 50 runs", "rising, NaN among", "constant"]


def random_case(rng, shape, n, m):
    x2 = second_abscissae(rng, shape, m, 4000, 6000)
    # First abscissae: rising over a wider range, a third of them exactly on second
    # abscissae (the intervals are open below and closed above), some NaN.
    x1 = numpy.sort(rng.uniform(3900, 6100, n)).astype(f32)
    if m:
        on = rng.random(n) < 0.33
        x1[on] = rng.choice(x2, on.sum())
    x1[rng.random(n) < 0.02] = numpy.nan
    scale = 10.0 ** rng.integers(-20, 5)
    y1 = (rng.standard_normal(n) * scale).astype(f32)
    y2 = (rng.standard_normal(m) * scale).astype(f32)
    return x1, y1, x2, y2


WEIGHTS = [(1.0, 1.0), (0.3, 1.7), (1.0, -1.0), (0.0, 0.0), (-2.5, 0.5)]


@pytest.mark.filterwarnings("ignore:the weights sum to zero:RuntimeWarning")
@pytest.mark.parametrize("shape", SHAPES)
def test_random_spectra_up_to_full_capacity(tmp_path, shape):
    rng = numpy.random.default_rng(sum(map(ord, shape)))
    sizes = [(CAPACITY, CAPACITY), (int(rng.integers(3, CAPACITY)), int(rng.integers(2, 400))),
             (int(rng.integers(3, 300)), CAPACITY)]
    for k, (n, m) in enumerate(sizes):
        w1, w2 = WEIGHTS[(k + SHAPES.index(shape)) % len(WEIGHTS)]
        check_against_tool(tmp_path, *random_case(rng, shape, n, m), f32(w1), f32(w2))


def test_weights_summing_to_zero_give_infinities_and_nan(tmp_path):
    x = numpy.arange(1, 7, dtype=f32)
    y1 = numpy.array([1, 2, 0, -3, 4, 5], f32)
    y2 = numpy.array([1, 0, 1, 1, 1, 1], f32)  # the lower end of (2, 3] is 0
    with pytest.warns(RuntimeWarning, match="the weights sum to zero"):
        result_y, merged = check_against_tool(tmp_path, x, y1, x, y2, f32(1.5), f32(-1.5))
    assert merged[1:-1].all()
    assert numpy.isinf(result_y[[1, 3, 4]]).all() and numpy.isnan(result_y[2])


@pytest.mark.parametrize("n, m", [(0, 5), (1, 5), (2, 5), (3, 0), (3, 1), (3, 2), (5, 0)])
def test_spectra_too_short_to_merge(tmp_path, n, m):
    rng = numpy.random.default_rng(n * 10 + m)
    x1, y1, x2, y2 = random_case(rng, "rising", n, m)
    result_y, merged = check_against_tool(tmp_path, x1, y1, x2, y2, f32(1), f32(1))
    assert not merged.any() or (n >= 3 and m >= 2)


def reference_merge(x1, y1, x2, y2, w1, w2, index=False):
    """The merge as its definition reads, in numpy: every interval tested for every point,
    the last one that holds the abscissa chosen, the mean in x86 extended precision."""
    n, m = len(x1), len(x2)
    result = numpy.zeros(n, f32)
    merged = numpy.zeros(n, bool)
    intervals = numpy.full(n, -1, numpy.int64)
    if n < 3 or m < 2:
        return (result, merged, intervals) if index else (result, merged)
    lo, hi = x2[:-1], x2[1:]
    ld = numpy.longdouble
    for start in range(1, n - 1, 256):
        stop = min(start + 256, n - 1)
        v = x1[start:stop, None]
        held = (lo < v) & (v <= hi)
        found = held.any(axis=1)
        j = (m - 2) - numpy.argmax(held[:, ::-1], axis=1)
        i = numpy.arange(start, stop)[found]
        j = j[found]
        mean = (ld(w1) * y1[i].astype(ld) + ld(w2) * y2[j].astype(ld)) / (ld(w1) + ld(w2))
        result[i] = mean.astype(f32)
        merged[i] = True
        intervals[i] = j
    return (result, merged, intervals) if index else (result, merged)


@pytest.mark.parametrize("n, m", [(6000, 3000), (500, 5000)])
@pytest.mark.parametrize("shape", ["rising", "shuffled", "sawtooth of 50 runs", "falling",
                                   "rising, NaN among", "rising, equal neighbours"])
def test_any_length_beyond_the_tools_capacity(shape, n, m):
    assert numpy.finfo(numpy.longdouble).nmant == 63, "x86 extended precision"
    rng = numpy.random.default_rng(n + m)
    x1, y1, x2, y2 = random_case(rng, shape, n, m)
    result_y, merged = fluxcombiner.merge(x1, y1, x2, y2, 0.6, 1.4)
    expected_y, expected_merged = reference_merge(x1, y1, x2, y2, f32(0.6), f32(1.4))
    assert numpy.array_equal(merged, expected_merged)
    assert same_bits(result_y, expected_y)


def test_inputs_of_other_dtypes_are_rounded_to_float32_first():
    rng = numpy.random.default_rng(3)
    x1 = numpy.sort(rng.uniform(0, 100, 500))  # float64, most values not float32
    y1 = rng.standard_normal(500)
    x2 = numpy.arange(0, 101, 3)  # int64
    y2 = [float(v) for v in rng.standard_normal(len(x2))]  # a list of Python floats
    got = fluxcombiner.merge(x1, y1, x2, y2, 0.1, 0.7)
    want = fluxcombiner.merge(x1.astype(f32), y1.astype(f32), x2.astype(f32),
                              numpy.array(y2).astype(f32), f32(0.1), f32(0.7))
    assert same_bits(got[0], want[0]) and numpy.array_equal(got[1], want[1])
    assert got[1].sum() > 400


@pytest.mark.parametrize("bad, error", [
    ((numpy.zeros((2, 3)), numpy.zeros(3), numpy.zeros(3), numpy.zeros(3)), ValueError),
    ((numpy.zeros(3), numpy.zeros(4), numpy.zeros(3), numpy.zeros(3)), ValueError),
    ((numpy.zeros(3), numpy.zeros(3), numpy.zeros(3), numpy.zeros(2)), ValueError),
    ((numpy.zeros(3, complex), numpy.zeros(3), numpy.zeros(3), numpy.zeros(3)), TypeError),
    ((["a", "b", "c"], numpy.zeros(3), numpy.zeros(3), numpy.zeros(3)), TypeError),
])
def test_inputs_that_are_not_spectra_are_refused(bad, error):
    with pytest.raises(error):
        fluxcombiner.merge(*bad)


@pytest.mark.parametrize("shape", SHAPES)
def test_fill_value_and_the_interval_of_each_point(shape):
    rng = numpy.random.default_rng(len(shape))
    x1, y1, x2, y2 = random_case(rng, shape, 3000, 2500)
    expected_y, expected_merged, expected_j = reference_merge(x1, y1, x2, y2, f32(0.6), f32(1.4),
                                                              index=True)
    plain_y, plain_merged = fluxcombiner.merge(x1, y1, x2, y2, 0.6, 1.4)
    y, merged, j = fluxcombiner.merge(x1, y1, x2, y2, 0.6, 1.4, fill_value=numpy.nan,
                                      return_index=True)
    assert j.dtype == numpy.int64 and numpy.array_equal(j, expected_j)
    assert numpy.array_equal(merged, expected_merged) and numpy.array_equal(merged, j >= 0)
    assert numpy.array_equal(merged, plain_merged)
    assert same_bits(y[merged], expected_y[merged]) and same_bits(plain_y, expected_y)
    assert numpy.isnan(y[~merged]).all() and (~merged).sum() > 0
    # The interval is the one whose lower end the mean took.
    i = numpy.flatnonzero(merged)
    assert ((x2[j[i]] < x1[i]) & (x1[i] <= x2[j[i] + 1])).all()
    filled, _ = fluxcombiner.merge(x1, y1, x2, y2, 0.6, 1.4, fill_value=-7.25)
    assert same_bits(filled, numpy.where(merged, expected_y, f32(-7.25)))


class Real:
    """A real number of the user's own (numbers.Real), as fractions.Fraction is one."""

    def __init__(self, value):
        self.value = value

    def __float__(self):
        return float(self.value)


numbers.Real.register(Real)


@pytest.mark.parametrize("weight", [2, 0.75, f32(0.3), numpy.float64(0.3), numpy.int16(3),
                                    numpy.array(0.5), fractions.Fraction(1, 3),
                                    Real(0.3)])
def test_weights_are_real_numbers(weight):
    x = numpy.arange(6, dtype=f32)
    got = fluxcombiner.merge(x, x, x, x[::-1], weight, 1.0)
    want = fluxcombiner.merge(x, x, x, x[::-1], f32(float(weight)), f32(1))
    assert same_bits(got[0], want[0])


@pytest.mark.parametrize("weight", ["1.0", b"1", 1j, numpy.complex64(1), None, [1.0],
                                    numpy.array([1.0]), True, numpy.bool_(True),
                                    numpy.array("1"), decimal.Decimal("0.5")])
def test_weights_that_are_not_real_numbers_are_refused(weight):
    x = numpy.arange(6, dtype=f32)
    with pytest.raises(TypeError, match=r"^second_weight must be a real number, not "):
        fluxcombiner.merge(x, x, x, x, 1.0, weight)


def test_weights_summing_to_zero_warn_as_numpy_division_does(recwarn):
    x = numpy.arange(6, dtype=f32)
    with pytest.warns(RuntimeWarning, match="the weights sum to zero") as caught:
        fluxcombiner.merge(x, x, x - f32(0.5), x, 1.5, -1.5)
    assert caught[0].filename == __file__, "the warning names the caller's line"
    fluxcombiner.merge(x, x, x + f32(100), x, 1.5, -1.5)  # nothing merged, nothing divided
    fluxcombiner.merge(x, x, x - f32(0.5), x, 1.5, -1.25)
    assert len(recwarn) == 0
