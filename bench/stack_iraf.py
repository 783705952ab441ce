#!/usr/bin/python3
"""Times fluxcombiner-fits stack --batch against IRAF's scombine on many stacks of five
exposures, both in one process, side by side in one run, and compares their fluxes.

usage: stack_iraf.py FLUXCOMBINER_FITS [--stacks 200] [--points 2000] [--repeat 3]

Each stack is five one-dimensional FITS images (float32, a linear wavelength solution
CRVAL1/CDELT1, the grids offset by fractions of a pixel) with weights from a file.
  fluxcombiner-fits   stack --batch FILE --weights W1..W5 --resample linear, one line a
                      stack, on one thread
  IRAF scombine       one irafcl process (Debian's iraf and iraf-noao) running scombine
                      for every stack: combine=average, reject=none, first=yes (the first's
                      dispersion), weight=@weights, group=all, onedspec.interp=linear
Both interpolate linearly onto the first's wavelengths and average with the same weights.
irafcl needs HOME and USER: they are set to the benchmark's own directory and user. The
time of an irafcl that loads the packages and runs no stack is shown too, as its start-up.
With STACK_IRAF_KEEP=DIRECTORY the files are made and kept there, for a look at them.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import numpy
from astropy.io import fits

f32 = numpy.float32
WEIGHTS = (1.0, 0.8, 1.2, 0.9, 1.1)


def write_exposures(directory, stacks, points):
    rng = numpy.random.default_rng(3)
    lines = []
    for s in range(stacks):
        names = []
        for k in range(5):
            name = f"s{s:03d}e{k}.fits"
            x0 = 4000.0 + 0.13 * k + 0.01 * s
            wave = x0 + 0.5 * numpy.arange(points)
            flux = (100 + 10 * numpy.sin(wave / 3.0) + rng.normal(0, 1, points)).astype(f32)
            hdu = fits.PrimaryHDU(flux)
            hdu.header["CRVAL1"] = x0
            hdu.header["CRPIX1"] = 1.0
            hdu.header["CDELT1"] = 0.5
            hdu.header["CD1_1"] = 0.5
            hdu.header["CTYPE1"] = "LINEAR"
            hdu.header["DC-FLAG"] = 0
            hdu.header["WCSDIM"] = 1
            hdu.header["WAT0_001"] = "system=equispec"
            hdu.header["WAT1_001"] = "wtype=linear label=Wavelength units=angstroms"
            hdu.header["APNUM1"] = "1 1"
            hdu.header["OBJECT"] = f"star {s}"
            hdu.writeto(directory / name)
            names.append(name)
        lines.append((f"fc{s:03d}.fits", names))
    return lines


def iraf_script(lines, directory, run):
    out = ["noao", "onedspec", 'onedspec.interp = "linear"']
    (directory / "weights.txt").write_text("".join(f"{w}\n" for w in WEIGHTS))
    for k, (_, names) in enumerate(lines if run else []):
        (directory / f"list{k:03d}").write_text("".join(n + "\n" for n in names))
        out.append(f'scombine input="@list{k:03d}" output="ir{k:03d}" combine="average" '
                   f'reject="none" first=yes weight="@weights.txt" group="all" logfile=""')
    out.append("logout")
    return "\n".join(out) + "\n"


def run_iraf(directory, script, clean):
    env = {**os.environ, "HOME": str(directory), "USER": os.environ.get("USER", "bench")}
    for old in directory.glob("ir*.fits") if clean else ():
        old.unlink()
    start = time.perf_counter()
    done = subprocess.run(["irafcl"], input=script, cwd=directory, env=env, capture_output=True,
                          text=True, timeout=3600)
    elapsed = time.perf_counter() - start
    if "ERROR" in done.stdout or done.returncode != 0:
        raise SystemExit(f"irafcl failed:\n{done.stdout[-2000:]}\n{done.stderr[-2000:]}")
    return elapsed


def run_ours(program, directory):
    for old in directory.glob("fc*.fits"):
        old.unlink()
    start = time.perf_counter()
    subprocess.run([program, "stack", "--batch", "jobs.tsv", "--resample", "linear",
                    "--weights", *map(str, WEIGHTS)], cwd=directory, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program")
    parser.add_argument("--stacks", type=int, default=200)
    parser.add_argument("--points", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    if shutil.which("irafcl") is None:
        raise SystemExit("irafcl is missing (Debian: iraf, iraf-noao)")
    program = os.path.abspath(args.program)
    keep = os.environ.get("STACK_IRAF_KEEP")
    with tempfile.TemporaryDirectory(prefix="stack-iraf-") as work:
        if keep:
            work = keep
            os.makedirs(work, exist_ok=True)
        d = pathlib.Path(work)
        lines = write_exposures(d, args.stacks, args.points)
        (d / "jobs.tsv").write_text("".join("\t".join([o, *n]) + "\n" for o, n in lines))
        full, empty = iraf_script(lines, d, True), iraf_script(lines, d, False)
        ours, theirs, startup = [], [], []
        for _ in range(args.repeat):  # side by side, alternating
            ours.append(run_ours(program, d))
            theirs.append(run_iraf(d, full, True))
            startup.append(run_iraf(d, empty, False))
        o, t, s = min(ours), min(theirs), min(startup)
        n = args.stacks
        print(f"{n} stacks of 5 x {args.points} points, linear, weights from a file "
              f"(best of {args.repeat})")
        print(f"  {'':28} {'whole run':>10} {'per stack':>10}")
        print(f"  {'fluxcombiner-fits --batch':28} {o:9.3f}s {o / n * 1e3:8.2f}ms")
        print(f"  {'IRAF scombine (one irafcl)':28} {t:9.3f}s {t / n * 1e3:8.2f}ms")
        print(f"  {'  irafcl start-up alone':28} {s:9.3f}s")
        print(f"  ratio per stack: {t / o:.1f}x (IRAF's start-up taken off: "
              f"{(t - s) / o:.1f}x)")
        # How far apart the two are where all five exposures reach (IRAF in single
        # precision, by its own interpolation).
        differences = []
        for k, (out, _) in enumerate(lines[:20]):
            ours_table = fits.getdata(d / out, 1)
            iraf_flux = fits.getdata(d / f"ir{k:03d}.fits").astype(numpy.float64).ravel()
            full = ours_table["NCOMBINE"] == 5
            differences.append(numpy.abs(ours_table["FLUX"][full] - iraf_flux[full])
                               / numpy.abs(iraf_flux[full]))
        differences = numpy.concatenate(differences)
        print(f"  relative difference of the fluxes where all five reach (20 stacks): median "
              f"{numpy.median(differences):.1e}, largest {differences.max():.1e}")


if __name__ == "__main__":
    main()
