"""run_many: runs in many directories, on threads here or on the workers of a dask
cluster, each what run() does there, the results in the order given."""

import os
import pathlib
import shutil

import numpy
import pytest

import fluxcombiner
from test_threads import files_in, make_directory

DIRECTORIES = 40


def same_outcome(a, b) -> bool:
    """Two results of run() or run_many(): the same RunResult, or the same exception."""
    if isinstance(a, BaseException) or isinstance(b, BaseException):
        return type(a) is type(b) and str(a) == str(b)
    return (a.first_name == b.first_name and a.output_name == b.output_name
            and a.header_line == b.header_line
            and numpy.array_equal(a.x.view(numpy.uint32), b.x.view(numpy.uint32))
            and numpy.array_equal(a.y.view(numpy.uint32), b.y.view(numpy.uint32))
            and a.standard_output == b.standard_output)


@pytest.fixture
def survey(tmp_path):
    """DIRECTORIES working directories under fresh/, a copy of them under runs/, and what
    run() gives in each of a second copy, one after another."""
    fresh = tmp_path / "fresh"
    fresh.mkdir()
    for k in range(DIRECTORIES):
        make_directory(fresh / f"d{k:02d}", k)
    shutil.copytree(fresh, tmp_path / "loop")
    shutil.copytree(fresh, tmp_path / "runs")
    loop = []
    for k in range(DIRECTORIES):
        try:
            loop.append(fluxcombiner.run(tmp_path / "loop" / f"d{k:02d}"))
        except Exception as failure:  # noqa: BLE001
            loop.append(failure)
    return tmp_path, loop


def check_batch(tmp_path, loop, results, order):
    """Each result is what run() gave in its directory, in the order given, and every
    directory holds what the loop left in its copy."""
    assert len(results) == len(order)
    for k, result in zip(order, results):
        assert same_outcome(result, loop[k]), k
        if isinstance(result, fluxcombiner.RunResult):
            assert result.output.endswith(f"d{k:02d}/{result.output_name}"), result.output
    assert files_in(tmp_path / "runs") == {
        name.replace("loop", "runs"): value for name, value in files_in(tmp_path / "loop").items()}


@pytest.mark.parametrize("jobs", [None, 1, 7])
def test_threads_in_process_give_what_run_gives_in_the_order_given(survey, jobs):
    tmp_path, loop = survey
    order = list(range(DIRECTORIES))[::-1]  # not the order of the names
    results = fluxcombiner.run_many([tmp_path / "runs" / f"d{k:02d}" for k in order], jobs=jobs)
    assert any(isinstance(r, BaseException) for r in results)
    assert any(isinstance(r, fluxcombiner.RunResult) for r in results)
    check_batch(tmp_path, loop, results, order)


def test_relative_names_and_an_empty_list(survey, monkeypatch):
    tmp_path, loop = survey
    monkeypatch.chdir(tmp_path / "runs")
    results = fluxcombiner.run_many(f"d{k:02d}" for k in range(DIRECTORIES))
    check_batch(tmp_path, loop, results, range(DIRECTORIES))
    assert fluxcombiner.run_many([]) == []


def test_refused_before_anything_runs(tmp_path):
    (tmp_path / "d").mkdir()
    os.symlink(tmp_path / "d", tmp_path / "link")
    (tmp_path / "d" / "e").mkdir()
    os.symlink(tmp_path / "d" / "e", tmp_path / "to-e")
    # The same directory by a link, by a name that leads nowhere twice, and by names
    # taken apart as os.path.abspath does (".." before any link is followed).
    for twice in ([tmp_path / "d", tmp_path / "link"],
                  [tmp_path / "gone", tmp_path / "gone" / "."],
                  [tmp_path / "d" / "e", f"{tmp_path}/link/e"]):
        with pytest.raises(ValueError, match="is the directory .* again"):
            fluxcombiner.run_many(twice)
    with pytest.raises(ValueError, match="is the directory .* again"):  # not d: tmp_path
        fluxcombiner.run_many([tmp_path, tmp_path / "to-e" / ".."])
    for jobs in (0, -1, 2.5, True):
        with pytest.raises(ValueError, match="jobs must be a whole number from 1"):
            fluxcombiner.run_many([tmp_path / "d"], jobs=jobs)
    assert os.listdir(tmp_path / "d") == ["e"]
    assert os.listdir(tmp_path / "d" / "e") == []


@pytest.mark.parametrize("processes", [True, False], ids=["processes", "threads"])
def test_dask_local_cluster_runs_groups_on_its_workers(survey, processes):
    distributed = pytest.importorskip("distributed", reason="dask.distributed (Debian package "
                                      "python3-distributed) is not installed")
    tmp_path, loop = survey
    # Worker processes talk to the scheduler over 127.0.0.1; threads within this process.
    where = {"host": "127.0.0.1"} if processes else {}
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=processes,
                                  dashboard_address=None, **where) as cluster, \
            distributed.Client(cluster) as client:
        order = list(range(DIRECTORIES))
        results = fluxcombiner.run_many([tmp_path / "runs" / f"d{k:02d}" for k in order],
                                        client=client)
        # The workers ran them: in processes of their own, or on the cluster's threads.
        pids = client.run(os.getpid)
        assert (set(pids.values()) != {os.getpid()}) == processes
    check_batch(tmp_path, loop, results, order)
