"""write_spectrum writes files that read back, by the module and by the tool, to the same
bits."""

import math

import numpy
import pytest

import fluxcombiner
from support import same_bits
from test_read import check_agrees_with_tool

f32 = numpy.float32

# Texts that a bare write would break: blanks, commas, slashes, both quotes, leading blanks,
# letters that are not ASCII, a byte that is not UTF-8, fields filled to their length.
HARD_HEADERS = [
    dict(head_text1="a b,c/d", head_text2="it's", head_tag1='"', head_tag2="/", head_tag3=",",
         head_note="'quoted' and \"so\""),
    dict(head_text1="  lead", head_text2="Ångström", head_tag1="ö", head_tag2="''",
         head_tag3='""', head_note="x\udcff y \t tab"),
    dict(head_text1="123456789", head_text2="*", head_tag1="3*1", head_tag2="", head_tag3="!",
         head_note="1234567890123456789"),
]
SPECIAL_REALS = [0.0, -0.0, math.inf, -math.inf, math.nan, -math.nan, 1e-45, -1.4e-45,
                 3.4028235e38, 1.1754942e-38, 0.1, -123456.789]


@pytest.mark.parametrize("fields", HARD_HEADERS)
def test_a_written_file_reads_back_to_the_same_values(tmp_path, fields):
    rng = numpy.random.default_rng(len(str(fields)))
    for k, value in enumerate(SPECIAL_REALS):
        header = fluxcombiner.SpectrumHeader(
            **fields, head_value1=value, head_value2=SPECIAL_REALS[k - 1],
            head_value3=SPECIAL_REALS[k - 2])
        # Points of every bit pattern: NaNs, infinities, subnormals, zeros of both signs.
        x = rng.integers(0, 2**32, 2068, dtype=numpy.uint64).astype(numpy.uint32).view(f32)
        y = numpy.concatenate([numpy.array(SPECIAL_REALS, f32),
                               rng.integers(0, 2**32, 2056, dtype=numpy.uint64)
                               .astype(numpy.uint32).view(f32)])
        fluxcombiner.write_spectrum(tmp_path / "w.dat", header, x, y)
        s = fluxcombiner.read_spectrum(tmp_path / "w.dat")
        assert s.point_count == 2068
        for name in fields:
            assert getattr(s, name) == getattr(header, name), name
        assert same_bits([s.head_value1, s.head_value2, s.head_value3],
                         [header.head_value1, header.head_value2, header.head_value3])
        assert same_bits(s.x, x) and same_bits(s.y, y)


@pytest.mark.parametrize("fields", HARD_HEADERS)
def test_the_tool_reads_a_written_file_the_same(tmp_path, fields):
    rng = numpy.random.default_rng(5)
    x = numpy.unique(rng.uniform(-1e6, 1e6, 2068).astype(f32))
    y = (rng.standard_normal(len(x)) * 10.0 ** rng.integers(-30, 30, len(x))).astype(f32)
    header = fluxcombiner.SpectrumHeader(**fields, head_value1=-0.0, head_value2=1e-45,
                                         head_value3=6.02214e23)
    fluxcombiner.write_spectrum(tmp_path / "w.dat", header, x, y)
    s = check_agrees_with_tool(tmp_path, "w.dat")
    assert same_bits(s.x, x) and same_bits(s.y, y)


def test_a_spectrum_read_is_written_back_as_it_was(tmp_path):
    (tmp_path / "a.dat").write_bytes(b"3 'A B' 2*C 1d1 E 2 F 3 'n, o'\n1 1\n2,,\n3 3/\n")
    a = fluxcombiner.read_spectrum(tmp_path / "a.dat")
    fluxcombiner.write_spectrum(tmp_path / "b.dat", a, a.x, a.y)
    b = fluxcombiner.read_spectrum(tmp_path / "b.dat")
    assert repr(a) == repr(b)
    assert same_bits(a.x, b.x) and same_bits(a.y, b.y)


def test_the_count_written_is_the_number_of_points(tmp_path):
    header = fluxcombiner.SpectrumHeader(point_count=99)
    fluxcombiner.write_spectrum(tmp_path / "w.dat", header, [1.5, 2.5], [3, 4])
    assert fluxcombiner.read_spectrum(tmp_path / "w.dat").point_count == 2
    fluxcombiner.write_spectrum(tmp_path / "w.dat", header, [], [])
    assert fluxcombiner.read_spectrum(tmp_path / "w.dat").point_count == 0


def test_header_texts_are_fields_of_fixed_length():
    h = fluxcombiner.SpectrumHeader(head_text1="longer than nine", head_note="kept  ")
    assert h.head_text1 == "longer th" and h.head_note == "kept"
    h.head_tag1 = "Åö"  # four bytes: cut to three, the second letter's first byte kept
    assert h.head_tag1 == "Å\udcc3"
    h.head_value1 = 0.1
    assert h.head_value1 == f32(0.1) and isinstance(h.head_value1, numpy.float32)
    with pytest.raises(ValueError, match="line end"):
        h.head_note = "two\nlines"


def test_arrays_that_do_not_pair_are_refused(tmp_path):
    header = fluxcombiner.SpectrumHeader()
    with pytest.raises(ValueError):
        fluxcombiner.write_spectrum(tmp_path / "w.dat", header, [1, 2], [1])
    with pytest.raises(ValueError):
        fluxcombiner.write_spectrum(tmp_path / "w.dat", header, [[1, 2]], [[1, 2]])
    assert not (tmp_path / "w.dat").exists()


def test_read_and_write_refuse_the_same_counts(tmp_path):
    # Up to the tool's capacity both take a spectrum; beyond it both refuse, with the same
    # reason, and the writer leaves no file.
    rng = numpy.random.default_rng(8)
    header = fluxcombiner.SpectrumHeader(object_name="big")
    x = numpy.arange(fluxcombiner.MAX_POINTS + 1, dtype=f32)
    y = rng.standard_normal(len(x)).astype(f32)
    fluxcombiner.write_spectrum(tmp_path / "full.dat", header, x[:-1], y[:-1])
    assert fluxcombiner.read_spectrum(tmp_path / "full.dat").point_count == 2068
    with pytest.raises(fluxcombiner.Error) as written:
        fluxcombiner.write_spectrum(tmp_path / "over.dat", header, x, y)
    assert not (tmp_path / "over.dat").exists()
    (tmp_path / "over.dat").write_text(
        "2069 big '' '' 0 '' 0 '' 0 ''\n" + "".join(f"{a} {b}\n" for a, b in zip(x, y)))
    with pytest.raises(fluxcombiner.Error) as read:
        fluxcombiner.read_spectrum(tmp_path / "over.dat")
    reason = ": the count 2069 exceeds the capacity of 2068 points"
    assert str(written.value) == f"write_spectrum on channel 27 ({tmp_path / 'over.dat'}){reason}"
    assert str(read.value) == f"read_spectrum on channel 25 ({tmp_path / 'over.dat'}), line 1{reason}"
    # A file already there stays as it was.
    before = (tmp_path / "full.dat").read_bytes()
    with pytest.raises(fluxcombiner.Error):
        fluxcombiner.write_spectrum(tmp_path / "full.dat", header, x, y)
    assert (tmp_path / "full.dat").read_bytes() == before


def test_masked_points_are_written_as_nan_and_quantities_refused(tmp_path):
    x = numpy.ma.MaskedArray([1.0, 2.0, 3.0], mask=[False, True, False])
    y = numpy.ma.MaskedArray([4.0, 5.0, 6.0], mask=[True, False, False])
    fluxcombiner.write_spectrum(tmp_path / "m.dat", fluxcombiner.SpectrumHeader(), x, y)
    s = fluxcombiner.read_spectrum(tmp_path / "m.dat")
    assert same_bits(s.x, [1, numpy.nan, 3]) and same_bits(s.y, [numpy.nan, 5, 6])
    u = pytest.importorskip("astropy.units")
    with pytest.raises(TypeError, match=r"^x is a Quantity in 'Angstrom', and a spectrum file "
                                        r"holds plain numbers: give x.to_value\(unit\)$"):
        fluxcombiner.write_spectrum(tmp_path / "q.dat", fluxcombiner.SpectrumHeader(),
                                    [1, 2] * u.AA, [3, 4])
    assert not (tmp_path / "q.dat").exists()
