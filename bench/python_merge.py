#!/usr/bin/python3
"""Times fluxcombiner.merge against the straightforward numpy formulation, combine against
specutils' resamplers followed by a weighted mean, and reads and merges in threads.

Run with the module of a build on the path, for example
    PYTHONPATH=build/bench/python /usr/bin/python3 bench/python_merge.py
(--only merge, combine or threads runs one of the three tables).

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
import os
import pathlib
import tempfile
import threading
import time
import warnings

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


# combine against specutils: the same two spectra, the second on a grid a third of a step
# off the first's, each with standard deviations.
def spectrum_pair(n, rng):
    import astropy.units as u
    from astropy.nddata import StdDevUncertainty
    from specutils import Spectrum1D

    x1 = 4000 + numpy.arange(n) * 0.5
    x2 = x1 + 0.5 / 3
    make = lambda x: Spectrum1D(  # noqa: E731
        flux=rng.uniform(1, 2, n) * u.Jy, spectral_axis=x * u.AA,
        uncertainty=StdDevUncertainty(rng.uniform(0.01, 0.1, n)))
    return make(x1), make(x2)


def resampled_mean(resampler, first, second, w1, w2):
    """specutils' way: the second resampled onto the first's axis, then the weighted mean
    and its uncertainty in float64."""
    from astropy.nddata import StdDevUncertainty
    from specutils import Spectrum1D

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # resamplers warn about uncertainties they drop
        onto = resampler(second, first.spectral_axis)
    flux = (w1 * first.flux + w2 * onto.flux) / (w1 + w2)
    uncertainty = None
    if onto.uncertainty is not None:
        s2 = onto.uncertainty.represent_as(StdDevUncertainty).array
        s1 = first.uncertainty.array
        uncertainty = StdDevUncertainty(numpy.sqrt(w1**2 * s1**2 + w2**2 * s2**2) / abs(w1 + w2))
    return Spectrum1D(flux=flux, spectral_axis=first.spectral_axis, uncertainty=uncertainty)


def combine_table(sizes, repeats, rng):
    from specutils.manipulation import (FluxConservingResampler, LinearInterpolatedResampler,
                                        SplineInterpolatedResampler)

    import fluxcombiner

    print(f"{'N = M':>7} {'combine':>10} {'resampler':>28} {'resample+mean':>14}"
          f" {'ratio':>6} {'with uncertainty':>17}")
    for n in sizes:
        first, second = spectrum_pair(n, rng)
        ours, ours_result = best_time(lambda: fluxcombiner.combine(first, second, 1.0, 0.75),
                                      repeats)
        for resampler in (FluxConservingResampler(), LinearInterpolatedResampler(),
                          SplineInterpolatedResampler()):
            if isinstance(resampler, FluxConservingResampler) and n > 5000:
                # Its resampling matrix holds N * M float64 values: 80 GB at 10^5.
                print(f"{n:>7} {ours * 1e3:>8.2f}ms {type(resampler).__name__:>28}"
                      f" {'(N*M memory)':>14}")
                continue
            theirs, result = best_time(
                lambda: resampled_mean(resampler, first, second, 1.0, 0.75), repeats)
            print(f"{n:>7} {ours * 1e3:>8.2f}ms {type(resampler).__name__:>28}"
                  f" {theirs * 1e3:>12.2f}ms {ours / theirs:>6.3f}"
                  f" {'yes' if result.uncertainty is not None else 'no':>17}")
        assert ours_result.uncertainty is not None


# Threads: T threads share a fixed amount of work, each reading full-capacity spectrum
# files (and merging two of them); the speed-up is the one-thread time over the T-thread
# time, measured side by side in this run.
def threads_table(thread_counts, tasks, repeats):
    import fluxcombiner

    rng = numpy.random.default_rng(4)
    with tempfile.TemporaryDirectory() as work:
        names = []
        for k in range(16):
            x = numpy.sort(rng.uniform(4000, 6000, fluxcombiner.MAX_POINTS)).astype(f32)
            y = (rng.standard_normal(fluxcombiner.MAX_POINTS) * 1e-15).astype(f32)
            name = pathlib.Path(work) / f"s{k}.dat"
            fluxcombiner.write_spectrum(name, fluxcombiner.SpectrumHeader(object_name="bench"),
                                        x, y)
            names.append(name)
        big = numpy.sort(rng.uniform(4000, 6000, 200_000)).astype(f32)
        big_y = rng.standard_normal(len(big)).astype(f32)

        def read(k):
            fluxcombiner.read_spectrum(names[k % len(names)])

        def read_and_merge(k):
            a = fluxcombiner.read_spectrum(names[k % len(names)])
            b = fluxcombiner.read_spectrum(names[(k + 1) % len(names)])
            fluxcombiner.merge(a.x, a.y, b.x, b.y, 1.0, 0.75)

        def merge_large(k):
            fluxcombiner.merge(big, big_y, big[::-1] if k < 0 else big + f32(0.1), big_y)

        def write(k):
            a = fluxcombiner.read_spectrum(names[k % len(names)])
            fluxcombiner.write_spectrum(pathlib.Path(work) / f"w{k % 64}.dat", a, a.x, a.y)

        workloads = [("read a full-capacity file", read, tasks),
                     ("read two, merge them", read_and_merge, tasks // 2),
                     ("read and write a file", write, tasks // 2),
                     ("merge 2*10^5 points", merge_large, tasks // 50)]
        print(f"{'workload':28} {'tasks':>6}" +
              "".join(f" {f'{t} thr':>9} {'speed-up':>8}" for t in thread_counts))
        for title, work_item, count in workloads:
            times = []
            for t in thread_counts:
                def go():
                    threads = [threading.Thread(target=lambda s=s: [work_item(k) for k in
                                                                    range(s, count, t)])
                               for s in range(t)]
                    for thread in threads:
                        thread.start()
                    for thread in threads:
                        thread.join()
                times.append(best_time(go, repeats)[0])
            print(f"{title:28} {count:>6}" + "".join(
                f" {seconds * 1e3:>7.1f}ms {times[0] / seconds:>8.2f}" for seconds in times))


def main():
    parser = argparse.ArgumentParser(description=" ".join(__doc__.split("\n\n")[0].split()))
    parser.add_argument("--points", type=int, default=10**6, help="N = M (default 10^6)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--outside-sizes", default="10000,100000,1000000",
                        help="N = M for the workload with points outside (default 10^4 to 10^6)")
    parser.add_argument("--combine-sizes", default="2068,5000,100000",
                        help="N = M of the Spectrum1D inputs of combine (default 2068, 5000, "
                             "10^5)")
    parser.add_argument("--threads", default="1,2,4,8", help="thread counts (default 1,2,4,8)")
    parser.add_argument("--tasks", type=int, default=4000,
                        help="files read by each thread-count row (default 4000)")
    parser.add_argument("--only", choices=["merge", "combine", "threads"])
    args = parser.parse_args()
    rng = numpy.random.default_rng(1)
    print(f"{os.cpu_count()} processors")
    if args.only in (None, "combine"):
        print("\ncombine on Spectrum1D against a specutils resampler and a weighted mean")
        combine_table([int(n) for n in args.combine_sizes.split(",") if n], args.repeats, rng)
    if args.only in (None, "threads"):
        print("\nthreads sharing a fixed number of tasks")
        threads_table([int(t) for t in args.threads.split(",")], args.tasks, args.repeats)
    if args.only not in (None, "merge"):
        return
    print("\nmerge against numpy")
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
