"""read_spectrum reads every file exactly as the tool reads it.

The tool's reading is made visible by a run that takes the file as both its inputs, with
weights 1 and 0: the result then shows header values 2 to 10 and, for rising abscissae,
every interior point as read, (1 * y + 0 * y') / 1 = y.
"""

import pathlib

import numpy
import pytest

import fluxcombiner
from support import (EXAMPLE, header_columns, read_result, run_tool_ok, same_bits,
                     shown_columns, write_control)


def check_agrees_with_tool(directory: pathlib.Path, name: str) -> fluxcombiner.Spectrum:
    spectrum = fluxcombiner.read_spectrum(directory / name)
    write_control(directory, name, 1.0, name, 0.0)
    run_tool_ok(directory)
    line, x, y = read_result(directory / "result.dat")
    assert shown_columns(line) == header_columns(spectrum, spectrum.point_count)
    assert spectrum.x.dtype == numpy.float32 and spectrum.y.dtype == numpy.float32
    assert len(spectrum.x) == len(spectrum.y) == max(spectrum.point_count, 0)
    assert same_bits(x, spectrum.x[1:-1]), (x, spectrum.x)
    assert same_bits(y, spectrum.y[1:-1]), (y, spectrum.y)
    return spectrum


@pytest.mark.parametrize("name", ["night1.dat", "night2.dat"])
def test_example_reads_as_the_tool_reads_it(tmp_path, name):
    (tmp_path / name).write_bytes((EXAMPLE / name).read_bytes())
    s = check_agrees_with_tool(tmp_path, name)
    assert s.point_count == {"night1.dat": 300, "night2.dat": 400}[name]
    assert s.head_text1 == "HD163296" and s.head_tag1 == "RA"


# Odd forms of the reader: the file, then values it must give (beside the tool's agreement).
ODD_FORMS = {
    "repeat counts": (
        b"6 2*'ORION' AAA 3*2.5 /\n"
        b"1.0 10.0\n2*3.0\n3*4.0\n5.0 2*7.5\n6.0 11.0\n7.0 12.0\n",
        {"head_text1": "ORION", "head_text2": "ORION", "head_tag1": "AAA",
         "head_value1": 2.5, "head_tag2": "2.5", "head_value2": 2.5, "head_tag3": "",
         "head_note": ""},
        [(1, 10), (3, 3), (4, 4), (5, 7.5), (6, 11), (7, 12)],
    ),
    "null values": (
        b"5,,,TG,,,1.5,,,'a note'\n"
        b",1.0\n1.0,,\n2.0 , 2.0\n3.0,,9\n4.0 4.0\n",
        {"head_text1": "", "head_text2": "", "head_tag1": "TG", "head_value1": 0.0,
         "head_tag2": "", "head_value2": 1.5, "head_tag3": "", "head_value3": 0.0,
         "head_note": "a note"},
        [(0, 1), (1, 0), (2, 2), (3, 0), (4, 4)],
    ),
    "slash ends a record": (
        b"4 'ALPHA' / the rest of the header keeps blanks and zeros\n"
        b"1.0 5.0\n2.0 / the ordinate keeps its zero\n3.0 6.0 / 9.0 9.0\n4.0 7.0/\n",
        {"head_text1": "ALPHA", "head_text2": "", "head_tag1": "", "head_value1": 0.0,
         "head_note": ""},
        [(1, 5), (2, 0), (3, 6), (4, 7)],
    ),
    "quoted texts": (
        b"4 'it''s' \"say \"\"hi\"\"\" 'a,b' 1e0 \"/ /\" 2 'x' 3 'note spread\n"
        b" over two lines'\n1 1\n2 2\n3 3\n4 4\n",
        {"head_text1": "it's", "head_text2": 'say "hi"', "head_tag1": "a,b",
         "head_tag2": "/ /", "head_tag3": "x", "head_note": "note spread over tw"},
        [(1, 1), (2, 2), (3, 3), (4, 4)],
    ),
    "texts that are not ASCII": (
        "3 'Ångström' 'xÅngström' 'ö' 1 B 2 C 3 'β Pic'\n1 1\n2 2\n3 3\n".encode(),
        {"head_text1": "Ångströ", "head_text2": "xÅngstr\udcc3", "head_tag1": "ö",
         "head_note": "β Pic"},
        None,
    ),
    "d exponents and other number forms": (
        b"6 A B C 1.5d2 D .1235E+03 E -12. 'n'\n"
        b"1d0 2.5D-3\n2.0D0 +.5e1\n3 1.e1\n4.5 -0.25d+01\n16777217 6\n16777219 7\n",
        {"head_value1": 150.0, "head_value2": 123.5, "head_value3": -12.0},
        [(1, 0.0025), (2, 5), (3, 10), (4.5, -2.5), (16777216, 6), (16777220, 7)],
    ),
    "tabs, carriage returns, no final line end": (
        b"3\tA\tB\tC 1 D 2 E 3 N\r\n1 1\r\n2\t2\r\n3 3",
        {"head_text1": "A", "head_text2": "B", "head_note": "N"},
        [(1, 1), (2, 2), (3, 3)],
    ),
    "a count below one reads no point": (
        b"-3 A B C 1 D 2 E 3 N\n1 1\n",
        {"point_count": -3},
        [],
    ),
}


@pytest.mark.parametrize("case", ODD_FORMS, ids=list(ODD_FORMS))
def test_odd_forms_read_as_the_tool_reads_them(tmp_path, case):
    text, header, points = ODD_FORMS[case]
    (tmp_path / "s.dat").write_bytes(text)
    s = check_agrees_with_tool(tmp_path, "s.dat")
    for name, value in header.items():
        assert getattr(s, name) == value, name
    if points is not None:
        expected = numpy.array(points, dtype=numpy.float32).reshape(-1, 2)
        assert same_bits(s.x, expected[:, 0]) and same_bits(s.y, expected[:, 1])


def test_reading_never_creates_or_changes_a_file(tmp_path):
    (tmp_path / "s.dat").write_bytes(ODD_FORMS["null values"][0])
    before = (tmp_path / "s.dat").stat()
    fluxcombiner.read_spectrum(tmp_path / "s.dat")
    after = (tmp_path / "s.dat").stat()
    assert (before.st_mtime_ns, before.st_size) == (after.st_mtime_ns, after.st_size)
    with pytest.raises(FileNotFoundError):
        fluxcombiner.read_spectrum(tmp_path / "missing.dat")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["s.dat"]


def test_header_values_are_fresh_for_each_file(tmp_path):
    # In a run, a null in the second file keeps the first file's value; each read here
    # starts from blanks and zeros.
    (tmp_path / "full.dat").write_bytes(b"1 A B C 1 D 2 E 3 N\n1 1\n")
    (tmp_path / "nulls.dat").write_bytes(b"1,,,,,,,,,,\n1 1\n")
    fluxcombiner.read_spectrum(tmp_path / "full.dat")
    s = fluxcombiner.read_spectrum(tmp_path / "nulls.dat")
    assert (s.head_text1, s.head_value3, s.head_note) == ("", 0.0, "")


def test_paths_may_be_str_bytes_or_path_like(tmp_path, monkeypatch):
    (tmp_path / "s.dat").write_bytes(b"1 A B C 1 D 2 E 3 N\n1 2\n")
    monkeypatch.chdir(tmp_path)
    for path in ("s.dat", b"s.dat", pathlib.Path("s.dat"), tmp_path / "s.dat"):
        assert list(fluxcombiner.read_spectrum(path).y) == [2.0]
