"""Every failure raises fluxcombiner.Error with the diagnostic the tool prints."""

import threading

import numpy
import pytest

import fluxcombiner
from support import run_tool, write_control

GOOD = b"3 A B C 1 D 2 E 3 N\n1 1\n2 2\n3 3\n"

# Files that the tool cannot read as its first spectrum, and the diagnostic it prints.
BAD_FILES = {
    "not a real": (b"3 A B C 1 D 2 E 3 N\n1 1\n1.2.3 4\n",
                   'read_free on channel 25 (a.dat), line 3: "1.2.3" is not a real'),
    "empty": (b"", "read_free on channel 25 (a.dat), line 1: end of file after 0 of 10 values"),
    "header cut short": (b"3 A B C\n1",
                         "read_free on channel 25 (a.dat), line 2: end of file after 5 of 10 values"),
    "fewer points than the count": (b"3 A B C 1 D 2 E 3 N\n1 1\n", None),
    "count not an integer": (b"2.0 A B C 1 D 2 E 3 N\n", None),
    "count above capacity": (
        b"3000 A B C 1 D 2 E 3 N\n",
        "read_spectrum on channel 25 (a.dat), line 1: the count 3000 exceeds the capacity of "
        "2068 points"),
    "count beyond 32 bits": (b"2147483648 A B C 1 D 2 E 3 N\n", None),
    "real too large": (b"1 A B C 1e39 D 2 E 3 N\n1 1\n", None),
    "unclosed quote": (b"1 'A B C 1 D 2 E 3 N\n1 1\n", None),
    "quote followed by more": (b"1 'A'B C 1 D 2 E 3 N\n1 1\n", None),
    "binary garbage": (b"\x7fELF\x02\x01\x01\x00\x00\x00\xff\xfe\x1b[31m", None),
    "number too long": (b"1 A B C " + b"9" * 70000 + b" D 2 E 3 N\n", None),
}


@pytest.mark.parametrize("case", BAD_FILES, ids=list(BAD_FILES))
def test_a_bad_file_raises_the_tools_diagnostic(tmp_path, monkeypatch, case):
    text, expected = BAD_FILES[case]
    (tmp_path / "a.dat").write_bytes(text)
    (tmp_path / "b.dat").write_bytes(GOOD)
    write_control(tmp_path, "a.dat", 1.0, "b.dat", 1.0)
    done = run_tool(tmp_path)
    assert done.returncode == 2
    tool_says = done.stderr.decode()
    assert tool_says.startswith("fluxcombiner: ") and tool_says.endswith("\n")

    monkeypatch.chdir(tmp_path)
    with pytest.raises(fluxcombiner.Error) as caught:
        fluxcombiner.read_spectrum("a.dat")
    assert isinstance(caught.value, ValueError)
    assert str(caught.value) == tool_says[len("fluxcombiner: "):-1]
    if expected is not None:
        assert str(caught.value) == expected
    # The failure released the channel: the next read works.
    assert list(fluxcombiner.read_spectrum("b.dat").x) == [1, 2, 3]


def test_a_missing_file_raises_and_is_not_created(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(fluxcombiner.Error) as caught:
        fluxcombiner.read_spectrum("missing.dat")
    assert str(caught.value).startswith("open_channel on channel 25 (missing.dat): ")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name, setup", [
    ("out", lambda d: (d / "out").mkdir()),
    ("/dev/full", lambda d: None),
    ("x/y.dat", lambda d: None),
    ("   ", lambda d: None),
    ("a\0b", lambda d: None),
])
def test_a_file_that_cannot_be_written_raises_the_tools_diagnostic(tmp_path, monkeypatch, name,
                                                                   setup):
    setup(tmp_path)
    (tmp_path / "a.dat").write_bytes(GOOD)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(fluxcombiner.Error) as caught:
        fluxcombiner.write_spectrum(name, fluxcombiner.SpectrumHeader(), [1, 2, 3], [4, 5, 6])
    if "\0" not in name:  # a control file cannot hold a NUL for the tool to compare
        write_control(tmp_path, "a.dat", 1.0, "a.dat", 1.0, output=f"'{name}'")
        done = run_tool(tmp_path)
        assert done.returncode == 2
        # The tool fails at its result's header line (write_line), the module at the header
        # record (write_free); the rest is the same.
        tool_says = done.stderr.decode()[len("fluxcombiner: "):-1]
        assert str(caught.value) == tool_says.replace("write_line", "write_free")
    else:
        assert "the file name holds a NUL character" in str(caught.value)
    assert fluxcombiner.read_spectrum("a.dat").point_count == 3


def test_threads_share_the_reader_safely(tmp_path):
    # The channels are process-wide: reads from many threads must take turns.
    (tmp_path / "good.dat").write_bytes(GOOD)
    (tmp_path / "bad.dat").write_bytes(BAD_FILES["not a real"][0])
    failures = []

    def work(k):
        for i in range(200):
            try:
                if (i + k) % 3:
                    assert list(fluxcombiner.read_spectrum(tmp_path / "good.dat").y) == [1, 2, 3]
                else:
                    with pytest.raises(fluxcombiner.Error, match="is not a real"):
                        fluxcombiner.read_spectrum(tmp_path / "bad.dat")
                x = numpy.arange(50, dtype=numpy.float32)
                assert fluxcombiner.merge(x, x, x, x)[1].sum() == 48
            except BaseException as failure:  # reported by the main thread
                failures.append(failure)
                return

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
