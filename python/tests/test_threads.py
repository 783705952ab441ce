"""Runs, reads and writes in threads at once: each as a separate run of the tool would do."""

import os
import pathlib
import shutil
import threading

import numpy
import pytest

import fluxcombiner
from support import run_tool, write_control, write_plain_spectrum

f32 = numpy.float32
RUNS = 32


def make_directory(directory: pathlib.Path, k: int) -> None:
    """The k-th working directory: most of them runs that succeed, of every size up to the
    tool's capacity, the rest each failing in its own way."""
    rng = numpy.random.default_rng(k)
    directory.mkdir()
    n, m = (int(v) for v in rng.integers(0, 2069, 2))
    if k % 8 == 0:
        n = m = 2068
    x1 = numpy.sort(rng.uniform(4000, 5000, n)).astype(f32)
    x2 = numpy.sort(rng.uniform(3950, 5050, m)).astype(f32)
    if k % 3 == 0:
        x2 = rng.permutation(x2)
    write_plain_spectrum(directory / "a.dat", x1, rng.standard_normal(n).astype(f32))
    write_plain_spectrum(directory / "b.dat", x2, rng.standard_normal(m).astype(f32))
    output = "result.dat"
    first = "a.dat"
    case = k % 8
    if case == 5:
        first = "missing.dat"  # created empty by the run, which then fails reading it
    elif case == 6:
        (directory / "b.dat").write_text("3 A B C 1 D 2 E 3 N\n1 1\n1.2.3 4\n")
    elif case == 7:
        output = "'no/such/result.dat'" if k % 16 == 7 else "out"
        (directory / "out").mkdir()
    elif case == 4:
        (directory / "result.dat").write_text("an old result\n")
    write_control(directory, first, f32(rng.uniform(0.1, 2)), "b.dat", f32(rng.uniform(0.1, 2)),
                  output=output)


def files_in(directory: pathlib.Path) -> dict:
    return {str(p.relative_to(directory)): (p.read_bytes() if p.is_file() else "directory")
            for p in sorted(directory.rglob("*"))}


def test_runs_at_once_in_threads_each_as_a_separate_run_of_the_tool(tmp_path):
    (tmp_path / "threads").mkdir()
    (tmp_path / "tool").mkdir()
    for k in range(RUNS):
        make_directory(tmp_path / "threads" / f"d{k}", k)
        shutil.copytree(tmp_path / "threads" / f"d{k}", tmp_path / "tool" / f"d{k}")

    outcomes = [None] * RUNS
    start = threading.Barrier(RUNS)

    def work(k):
        start.wait()
        try:
            outcomes[k] = fluxcombiner.run(tmp_path / "threads" / f"d{k}")
        except Exception as failure:  # compared below
            outcomes[k] = failure

    threads = [threading.Thread(target=work, args=(k,)) for k in range(RUNS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    kinds = set()
    for k in range(RUNS):
        done = run_tool(tmp_path / "tool" / f"d{k}")
        outcome = outcomes[k]
        left_by_thread = files_in(tmp_path / "threads" / f"d{k}")
        assert left_by_thread == files_in(tmp_path / "tool" / f"d{k}"), k
        if done.returncode == 0:
            assert isinstance(outcome, fluxcombiner.RunResult), (k, outcome)
            assert outcome.standard_output.encode() == done.stdout
            result = left_by_thread[outcome.output_name]
            assert result.startswith(outcome.header_line.encode() + b"\n")
            assert len(outcome.x) == len(outcome.y) == result.count(b"\n") - 1
            kinds.add("ran")
        else:
            assert done.returncode == 2 and done.stderr.startswith(b"fluxcombiner: ")
            said = done.stderr.decode()[len("fluxcombiner: "):-1]
            assert isinstance(outcome, (fluxcombiner.Error, OSError)), (k, outcome)
            assert (outcome.strerror if isinstance(outcome, OSError) else str(outcome)) == said
            kinds.add(type(outcome).__name__)
    assert kinds == {"ran", "Error", "FileNotFoundError", "IsADirectoryError"}


def test_reads_and_writes_in_threads(tmp_path):
    rng = numpy.random.default_rng(12)
    x = numpy.sort(rng.uniform(0, 1000, 2068)).astype(f32)
    spectra = []
    for k in range(8):
        y = rng.standard_normal(2068).astype(f32)
        header = fluxcombiner.SpectrumHeader(object_name=f"star {k}", first_value=k)
        fluxcombiner.write_spectrum(tmp_path / f"s{k}.dat", header, x, y)
        spectra.append(y)
    (tmp_path / "bad.dat").write_bytes(b"3 A B C 1 D 2 E 3 N\n1 1\n1.2.3 4\n")
    failures = []

    def work(t):
        try:
            for i in range(60):
                k = (t + i) % 8
                s = fluxcombiner.read_spectrum(tmp_path / f"s{k}.dat")
                assert s.object_name == f"star {k}" and numpy.array_equal(s.y, spectra[k])
                out = tmp_path / f"t{t}.dat"
                fluxcombiner.write_spectrum(out, s, s.x, s.y)
                assert numpy.array_equal(fluxcombiner.read_spectrum(out).y, spectra[k])
                with pytest.raises(fluxcombiner.Error, match="is not a real"):
                    fluxcombiner.read_spectrum(tmp_path / "bad.dat")
                with pytest.raises(FileNotFoundError):
                    fluxcombiner.read_spectrum(tmp_path / "missing.dat")
        except BaseException as failure:  # reported by the main thread
            failures.append(failure)

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []
    assert sorted(os.listdir(tmp_path)) == sorted(
        ["bad.dat"] + [f"s{k}.dat" for k in range(8)] + [f"t{t}.dat" for t in range(8)])
