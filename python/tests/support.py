"""Helpers of the module's tests: running the real tool, and reading what it wrote without
the module's help (exact decimal conversion, the result's columns)."""

from __future__ import annotations

import math
import pathlib
import subprocess
from fractions import Fraction

import numpy

import fluxcombiner

TOOL = fluxcombiner.tool_path()
# The repository's example: two nights' spectrum files and the control file that combines them.
EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "two-nights"


def bits(values) -> numpy.ndarray:
    """The bit patterns of float32 values."""
    return numpy.asarray(values, dtype=numpy.float32).view(numpy.uint32)


def same_bits(a, b) -> bool:
    """float32 values equal bit for bit; NaNs, whose payload no text carries, by their sign."""
    a = numpy.asarray(a, dtype=numpy.float32)
    b = numpy.asarray(b, dtype=numpy.float32)
    if a.shape != b.shape:
        return False
    nan = numpy.isnan(a)
    if not numpy.array_equal(nan, numpy.isnan(b)):
        return False
    if not numpy.array_equal(numpy.signbit(a[nan]), numpy.signbit(b[nan])):
        return False
    return numpy.array_equal(bits(a[~nan]), bits(b[~nan]))


def exact_float32(text: str) -> numpy.float32:
    """The decimal `text` rounded once to the nearest float32, ties to even."""
    t = text.strip()
    negative = t.startswith("-")
    word = t.lstrip("+-").lower()
    if word == "nan":
        return numpy.float32(-math.nan if negative else math.nan)
    if word in ("inf", "infinity"):
        return numpy.float32(-math.inf if negative else math.inf)
    q = Fraction(t.replace("d", "e").replace("D", "e"))
    if q == 0:
        return numpy.float32(-0.0 if negative else 0.0)
    near = numpy.float32(float(q))
    candidates = [near, numpy.nextafter(near, numpy.float32(math.inf)),
                  numpy.nextafter(near, numpy.float32(-math.inf))]
    finite = [c for c in candidates if math.isfinite(c)]
    return min(finite, key=lambda c: (abs(Fraction(float(c)) - q), int(bits(c)) & 1))


def real_text(value) -> str:
    """A text that reads as exactly `value` (a float32), written without the module."""
    v = float(value)
    if math.isnan(v):
        return "-NaN" if math.copysign(1.0, v) < 0 else "NaN"
    if math.isinf(v):
        return "-Inf" if v < 0 else "Inf"
    return repr(v)


def write_plain_spectrum(path, x, y, header="HD1 T1 T2 AAA 1.5 BBB 2.5 CCC 3.5 note") -> None:
    """A spectrum file written without the module: the header's first word is the count."""
    words = header.split(" ", 1)
    lines = [f"{len(x)} {words[1]}"]
    lines += [f"{real_text(a)} {real_text(b)}" for a, b in zip(x, y)]
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


def write_control(directory, first, w1, second, w2, output="result.dat") -> None:
    text = f"{first}\n{real_text(w1)}\n{second}\n{real_text(w2)}\n{output}\n"
    (pathlib.Path(directory) / "fluxcombiner.in").write_text(text)


def run_tool(directory) -> subprocess.CompletedProcess:
    return subprocess.run([TOOL], cwd=directory, stdin=subprocess.DEVNULL,
                          capture_output=True, check=False)


def run_tool_ok(directory) -> subprocess.CompletedProcess:
    done = run_tool(directory)
    assert done.returncode == 0, done.stderr
    assert done.stderr == b""
    return done


def read_result(path):
    """A result file's header line (bytes) and its points as exact float32 arrays."""
    lines = pathlib.Path(path).read_bytes().split(b"\n")
    assert lines[-1] == b"", "a result ends with a line end"
    header, points = lines[0], lines[1:-1]
    x, y = [], []
    for line in points:
        a, b = line.decode("ascii").split(" ")
        x.append(exact_float32(a))
        y.append(exact_float32(b))
    return header, numpy.array(x, dtype=numpy.float32), numpy.array(y, dtype=numpy.float32)


# The result header's fields, as byte columns of the 126-column line.
RESULT_COLUMNS = {
    "count": (0, 3), "head_text1": (4, 13), "head_text2": (14, 23), "head_tag1": (24, 27),
    "head_value1": (28, 43), "head_tag2": (44, 47), "head_value2": (48, 63),
    "head_tag3": (64, 67), "head_value3": (68, 83), "head_note": (85, 104),
}


def e15_4(value) -> str:
    """An E15.4 field: the exact value rounded to four digits, ties to even, as 0.dddd."""
    v = float(value)
    if math.isnan(v):
        return "NaN".rjust(15)
    if math.isinf(v):
        return ("-Infinity" if v < 0 else "Infinity").rjust(15)
    sign = "-" if math.copysign(1.0, v) < 0 else ""
    if v == 0:
        return f"{sign}0.0000E+00".rjust(15)
    mantissa, exponent = f"{abs(v):.3e}".split("e")
    e = int(exponent) + 1
    return f"{sign}0.{mantissa[0]}{mantissa[2:5]}E{'+' if e >= 0 else '-'}{abs(e):02d}".rjust(15)


def header_columns(header: fluxcombiner.SpectrumHeader, count: int) -> dict:
    """What the result header shows for `header` and a first spectrum of `count` points."""
    def text(value: str, width: int) -> bytes:
        return value.encode("utf-8", "surrogateescape").ljust(width)

    shown = str(count - 2).rjust(3).encode()
    return {
        "count": shown if len(shown) == 3 else b"***",
        "head_text1": text(header.head_text1, 9), "head_text2": text(header.head_text2, 9),
        "head_tag1": text(header.head_tag1, 3), "head_value1": e15_4(header.head_value1).encode(),
        "head_tag2": text(header.head_tag2, 3), "head_value2": e15_4(header.head_value2).encode(),
        "head_tag3": text(header.head_tag3, 3), "head_value3": e15_4(header.head_value3).encode(),
        "head_note": text(header.head_note, 19),
    }


def shown_columns(line: bytes) -> dict:
    return {name: line[a:b] for name, (a, b) in RESULT_COLUMNS.items()}
