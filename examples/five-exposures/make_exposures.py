"""Writes five exposures of one star as FITS tables, as a pipeline would: the same
absorption lines on grids offset by a fraction of a pixel (the Earth's motion between
exposures), noise, an uncertainty column, and a cosmic ray in the third exposure.

usage: python3 make_exposures.py DIRECTORY

Writes DIRECTORY/exposure1.fits .. exposure5.fits (tables WAVELENGTH, FLUX, ERR, in
Angstrom and erg/(s cm2 Angstrom)); the same files every time.
"""

import pathlib
import sys

import numpy
from astropy.io import fits

LINES = [(6498.7, 0.35, 0.5), (6516.1, 0.45, 0.4), (6546.2, 0.3, 0.6), (6562.8, 0.7, 1.8),
         (6592.9, 0.4, 0.5)]  # centre (Angstrom), depth, width (sigma, Angstrom)
COSMIC_RAY = 6555.0  # Angstrom, in the third exposure


def star(wave):
    """The star's flux at `wave`: a continuum of 50 with Gaussian absorption lines."""
    flux = numpy.full_like(wave, 50.0)
    for centre, depth, width in LINES:
        flux *= 1 - depth * numpy.exp(-0.5 * ((wave - centre) / width) ** 2)
    return flux


def write(directory: pathlib.Path) -> list:
    rng = numpy.random.default_rng(2026)
    directory.mkdir(parents=True, exist_ok=True)
    paths = []
    for k in range(5):
        wave = 6480.0 + 0.13 * k + 0.25 * numpy.arange(520)
        noise = 1.0 + 0.15 * k  # exposures of different quality
        flux = star(wave) + rng.normal(0, noise, wave.size)
        if k == 2:
            hit = numpy.argmin(abs(wave - COSMIC_RAY))
            flux[hit:hit + 2] += (310.0, 140.0)
        table = fits.BinTableHDU.from_columns([
            fits.Column("WAVELENGTH", "E", unit="Angstrom", array=wave),
            fits.Column("FLUX", "E", unit="erg/(s cm2 Angstrom)", array=flux),
            fits.Column("ERR", "E", unit="erg/(s cm2 Angstrom)",
                        array=numpy.full(wave.size, noise))])
        primary = fits.PrimaryHDU()
        primary.header["OBJECT"] = "HD 187642"
        primary.header["EXPOSURE"] = (k + 1, "exposure number")
        path = directory / f"exposure{k + 1}.fits"
        fits.HDUList([primary, table]).writeto(path, overwrite=True)
        paths.append(path)
    return paths


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().split("\n\n")[1])
    for path in write(pathlib.Path(sys.argv[1])):
        print(path)
