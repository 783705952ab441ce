#!/usr/bin/python3
"""Times fluxcombiner.stack against specutils' FluxConservingResampler followed by a mean,
and against a vectorised numpy float64 stack by cumulative-sum integration; and measures
the memory a stack takes beyond its inputs, which grows with N + M, not N x M.

Run with the module of a build on the path, for example
    PYTHONPATH=build/default/python /usr/bin/python3 bench/stack_python.py
(--only specutils, numpy or memory runs one of the three tables).

All three stacks are flux-conserving onto the first input's wavelengths with equal
weights, from float32 inputs on grids offset from each other by fractions of a pixel:
  fluxcombiner.stack   the stacking library, one pass with a cursor per input, long double
  specutils            FluxConservingResampler(extrapolation_treatment='nan_fill') on each
                       input, then numpy.nanmean over the inputs (float64)
  numpy cumsum         each input's bin edges, the cumulative integral of flux over them
                       (numpy.cumsum), interpolated at the output edges (numpy.interp) and
                       differenced, divided by the output widths; NaN outside an input;
                       then numpy.nanmean (float64, N x M arrays)
Each time is the median of several repetitions (the machine may be shared), the three
measured side by side in one run, each repetition of one alternating with the others'.
The memory table runs each stack in a fresh process and reports the growth of its peak
resident set (ru_maxrss) across the stack, beyond the peak already reached in making the
inputs (whose float64 temporaries hide a growth of a few MiB: the result's arrays).
"""

import argparse
import resource
import subprocess
import sys
import time
import warnings

import numpy

f32 = numpy.float32


def exposures(count, n, seed=1):
    rng = numpy.random.default_rng(seed)
    out = []
    for k in range(count):
        x = (4000.0 + 0.37 * k / count + numpy.arange(n) * 0.5).astype(f32)
        y = (1 + 0.3 * numpy.sin(x / 7.0) + rng.normal(0, 0.05, n)).astype(f32)
        out.append((x, y))
    return out


def edges(x):
    x = numpy.asarray(x, numpy.float64)
    e = numpy.empty(len(x) + 1)
    e[1:-1] = (x[:-1] + x[1:]) / 2
    e[0] = x[0] - (x[1] - x[0]) / 2
    e[-1] = x[-1] + (x[-1] - x[-2]) / 2
    return e


def numpy_stack(spectra, grid):
    out_edges = edges(grid)
    resampled = numpy.empty((len(spectra), len(grid)))
    for k, (x, y) in enumerate(spectra):
        e = edges(x)
        integral = numpy.concatenate(([0.0], numpy.cumsum(numpy.diff(e) * y)))
        at = numpy.interp(out_edges, e, integral)
        r = numpy.diff(at) / numpy.diff(out_edges)
        inside = (out_edges[:-1] >= e[0]) & (out_edges[1:] <= e[-1])
        resampled[k] = numpy.where(inside, r, numpy.nan)
    return numpy.nanmean(resampled, axis=0)


def best(function, repeat):
    """The median time of `repeat` calls."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def side_by_side(functions, repeat):
    """The median times of the functions, their calls interleaved: the same load for each."""
    times = [[] for _ in functions]
    for _ in range(repeat):
        for k, function in enumerate(functions):
            start = time.perf_counter()
            function()
            times[k].append(time.perf_counter() - start)
    return [sorted(t)[len(t) // 2] for t in times]


def table(title, rows):
    print(title)
    widths = [max(len(str(r[k])) for r in rows) for k in range(len(rows[0]))]
    for r in rows:
        print("  " + "  ".join(str(v).rjust(w) for v, w in zip(r, widths)))
    print()


def against_specutils(repeat):
    import fluxcombiner
    import astropy.units as u
    from specutils import Spectrum1D
    from specutils.manipulation import FluxConservingResampler
    rows = [("N x M", "fluxcombiner.stack", "specutils + mean", "ratio")]
    for count, n in ((10, 2068), (10, 500), (5, 2068)):
        spectra = exposures(count, n)
        ours = best(lambda: fluxcombiner.stack(spectra), repeat)
        objects = [Spectrum1D(flux=y * u.Jy, spectral_axis=x * u.AA) for x, y in spectra]
        resampler = FluxConservingResampler(extrapolation_treatment="nan_fill")
        grid = objects[0].spectral_axis

        def theirs():
            values = [resampler(s, grid).flux.value for s in objects]
            return numpy.nanmean(values, axis=0)

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            t = best(theirs, max(1, repeat // 5))
        rows.append((f"{count} x {n}", f"{ours * 1e3:.3f} ms", f"{t * 1e3:.1f} ms",
                     f"{t / ours:.0f}x"))
    table("flux-conserving stack onto the first's grid, against specutils", rows)


def against_numpy(repeat):
    import fluxcombiner
    rows = [("N x M", "fluxcombiner.stack", "threads=4", "numpy cumsum (float64)", "ratio",
             "ratio, threads=4")]
    for count, n in ((10, 2068), (10, 10_000), (10, 100_000), (50, 100_000)):
        spectra = exposures(count, n)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ours, four, t = side_by_side(
                (lambda: fluxcombiner.stack(spectra),
                 lambda: fluxcombiner.stack(spectra, threads=4),
                 lambda: numpy_stack(spectra, spectra[0][0])),
                repeat if n >= 10_000 else 10 * repeat)
        rows.append((f"{count} x {n}", f"{ours * 1e3:.2f} ms", f"{four * 1e3:.2f} ms",
                     f"{t * 1e3:.2f} ms", f"{t / ours:.2f}x", f"{t / four:.2f}x"))
    table("flux-conserving stack onto the first's grid, against numpy", rows)


CHILD = """
import resource, sys, numpy
sys.path[:0] = {path!r}
import fluxcombiner
sys.path.insert(0, {bench!r})
from stack_python import exposures, numpy_stack
spectra = exposures({count}, {n})
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if {which!r} == "ours":
    fluxcombiner.stack(spectra)
else:
    numpy_stack(spectra, spectra[0][0])
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(before, after)
"""


def memory():
    import os
    rows = [("N x M", "inputs (x, y)", "stack: peak growth", "numpy cumsum: peak growth",
             "an N x M long double matrix")]
    for count, n in ((10, 200_000), (100, 200_000), (400, 200_000)):
        growth = {}
        for which in ("ours", "numpy"):
            code = CHILD.format(path=sys.path, bench=os.path.dirname(os.path.abspath(__file__)),
                                count=count, n=n, which=which)
            done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                  check=True)
            before, after = map(int, done.stdout.split())
            growth[which] = (after - before) / 1024
        rows.append((f"{count} x {n}", f"{count * n * 8 / 2**20:.0f} MiB",
                     f"{growth['ours']:.1f} MiB", f"{growth['numpy']:.0f} MiB",
                     f"{count * n * 16 / 2**20:.0f} MiB"))
    table("memory beyond the inputs (peak resident set, each stack in a fresh process)", rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--only", choices=("specutils", "numpy", "memory"))
    parser.add_argument("--repeat", type=int, default=20)
    args = parser.parse_args()
    if args.only in (None, "specutils"):
        against_specutils(args.repeat)
    if args.only in (None, "numpy"):
        against_numpy(max(5, args.repeat // 2))
    if args.only in (None, "memory"):
        memory()


if __name__ == "__main__":
    main()
