#!/usr/bin/python3
"""Times fluxcombiner.merge against the straightforward numpy formulation.

Run with the module of a build on the path, for example
    PYTHONPATH=build/bench/python /usr/bin/python3 bench/python_merge.py

The numpy formulation finds each first abscissa's interval with numpy.searchsorted and
computes the weighted mean in float64. It is not the same merge: its mean is rounded
twice (float64, then float32) instead of once from extended precision, so it differs in the
last bit here and there; and searchsorted needs sorted abscissae, so for shuffled second
abscissae it sorts them first and answers a different question (the interval of the sorted
abscissae, not the last interval of the file's order that holds the point, which has no
cheap numpy form).

Workloads (N first points, M second points, N = M):
  rising          second abscissae rising, half a step off the first's: every point held
  shuffled        the same second abscissae in random order
  shuffled, 10 % outside
                  as shuffled, with a tenth of the first abscissae below the second's
                  range, so that no interval holds them: a scan of the intervals would
                  test all M for each (the run's own merge does that at its capacity)
"""

import argparse
import time

import numpy

import fluxcombiner

f32 = numpy.float32


def numpy_merge(x1, y1, x2, y2, w1, w2, sort_first=False):
    if sort_first:
        order = numpy.argsort(x2, kind="stable")
        x2, y2 = x2[order], y2[order]
    k = numpy.searchsorted(x2, x1, side="left")  # the first abscissa not below x1[i]
    held = (k >= 1) & (k < len(x2))
    held[0] = held[-1] = False
    j = k[held] - 1
    w1, w2 = numpy.float64(w1), numpy.float64(w2)
    out = numpy.zeros(len(x1), f32)
    out[held] = ((w1 * y1[held] + w2 * y2[j].astype(numpy.float64)) / (w1 + w2)).astype(f32)
    return out, held


def workload(kind, n, rng):
    x1 = numpy.arange(n, dtype=f32)
    x2 = x1 + f32(0.5) - f32(1)  # (x2[j], x2[j + 1]] = (i - 0.5, i + 0.5] holds x1[i]
    if kind == "shuffled, 10 % outside":
        x1[: n // 10] -= f32(n)
    if kind.startswith("shuffled"):
        x2 = rng.permutation(x2)
    y1 = rng.standard_normal(n).astype(f32)
    y2 = rng.standard_normal(n).astype(f32)
    return x1, y1, x2, y2


def best_time(function, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--points", type=int, default=10**6, help="N = M (default 10^6)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--outside-sizes", default="10000,100000,1000000",
                        help="N = M for the workload with points outside (default 10^4 to 10^6)")
    args = parser.parse_args()
    rng = numpy.random.default_rng(1)
    w1, w2 = f32(1.0), f32(0.75)

    rows = []
    for kind in ("rising", "shuffled"):
        rows.append((kind, args.points))
    for size in args.outside_sizes.split(","):
        if size:
            rows.append(("shuffled, 10 % outside", int(size)))

    print(f"{'workload':24} {'N = M':>9} {'merge':>10} {'numpy':>10} {'merge/numpy':>12}"
          f" {'bits differ':>12}")
    for kind, n in rows:
        x1, y1, x2, y2 = workload(kind, n, rng)
        ours, (result_y, merged) = best_time(
            lambda: fluxcombiner.merge(x1, y1, x2, y2, w1, w2), args.repeats)
        theirs, (numpy_y, numpy_held) = best_time(
            lambda: numpy_merge(x1, y1, x2, y2, w1, w2, kind.startswith("shuffled")),
            args.repeats)
        if kind == "rising":  # the same question: the answers differ in rounding only
            assert numpy.array_equal(merged, numpy_held)
            differ = str(numpy.count_nonzero(result_y.view(numpy.uint32)
                                             != numpy_y.view(numpy.uint32)))
        else:
            differ = "(other rule)"
        print(f"{kind:24} {n:>9} {ours * 1e3:>8.1f}ms {theirs * 1e3:>8.1f}ms"
              f" {ours / theirs:>12.2f} {differ:>12}")


if __name__ == "__main__":
    main()
