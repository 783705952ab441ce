"""Runs per second from Python over the directories of a NUL-separated list: a loop of
fluxcombiner.run() over a tenth of them, run_many() on threads, and run_many() on a dask
LocalCluster of four worker processes. Prints a Markdown row each. Run by bench/engines.sh.

Usage: python3 bench/python_many.py LIST
"""

import os
import sys
import time

import fluxcombiner


def timed(what, note, function, n):
    start = time.perf_counter()
    function()
    seconds = time.perf_counter() - start
    print(f"| {what} | {seconds:.2f} s | {n / seconds:.0f} | {note} |", flush=True)


def main():
    with open(sys.argv[1], "rb") as listed:
        names = [n.decode() for n in listed.read().split(b"\0")[:-1]]
    tenth = names[: len(names) // 10]
    timed("Python: a loop of run()", f"over {len(tenth)} of them",
          lambda: [fluxcombiner.run(d) for d in tenth], len(tenth))
    timed(f"Python: run_many, {os.cpu_count()} threads", "in process",
          lambda: fluxcombiner.run_many(names), len(names))
    try:
        import distributed
    except ImportError:
        print("| Python: run_many on dask | - | - | left out: no python3-distributed |")
        return
    with distributed.LocalCluster(n_workers=4, threads_per_worker=max(1, os.cpu_count() // 4),
                                  processes=True, dashboard_address=None, host="127.0.0.1",
                                  silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        timed("Python: run_many on dask, 4 worker processes", "groups of directories, results back",
              lambda: fluxcombiner.run_many(names, client=client), len(names))


if __name__ == "__main__":
    main()
