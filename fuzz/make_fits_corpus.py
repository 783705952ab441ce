#!/usr/bin/python3
"""Writes the starting inputs of fuzz_fits_import with astropy: one small FITS file for each
kind of HDU that fluxcombiner-fits imports (images of several types, scaled and compressed;
tables of rows and of arrays, with a log wavelength and a mask). Run from anywhere:
  /usr/bin/python3 fuzz/make_fits_corpus.py"""

import gzip
import io
import os

import numpy as np
from astropy.io import fits

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "fits_import")
os.makedirs(here, exist_ok=True)
n = 12
wave = np.linspace(4000, 4011, n)


def save(name, hdul):
    buffer = io.BytesIO()
    hdul.writeto(buffer)
    data = buffer.getvalue()
    if name.endswith(".gz"):
        data = gzip.compress(data, mtime=0)
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def image(dtype, **cards):
    hdu = fits.PrimaryHDU((np.arange(n) + 1).astype(dtype))
    hdu.header["CRVAL1"] = 4000.0
    hdu.header["CDELT1"] = 1.0
    hdu.header["CRPIX1"] = 1.0
    hdu.header["OBJECT"] = "HD 163296"
    hdu.header["RA"] = 269.089
    for key, value in cards.items():
        hdu.header[key.replace("_", "-")] = value
    return fits.HDUList([hdu])


save("image_f32.fits", image(np.float32))
save("image_f64_unit.fits", image(np.float64, CUNIT1="nm", BUNIT="erg/s/cm2/Angstrom"))
save("image_log.fits", image(np.float32, DC_FLAG=1, CRVAL1=3.6, CDELT1=1e-4))
save("image_wave_log.fits", image(np.float32, CTYPE1="WAVE-LOG", CUNIT1="m", CRVAL1=4.4e-7,
                                  CDELT1=1e-11))
scaled = image(np.int16, BLANK=-32768)
scaled[0].header["BSCALE"] = 0.5
scaled[0].header["BZERO"] = 100.0
save("image_scaled.fits", scaled)
save("image.fits.gz", image(np.float32))
errors = image(np.float32)
errors.append(fits.ImageHDU(np.full(n, 0.1, np.float32), name="ERR"))
save("image_err.fits", errors)
rows = fits.BinTableHDU.from_columns([
    fits.Column("WAVELENGTH", "E", array=wave.astype(np.float32), unit="Angstrom"),
    fits.Column("FLUX", "E", array=np.ones(n, np.float32), unit="1e-17 erg/(s cm2 Angstrom)"),
    fits.Column("IVAR", "E", array=np.full(n, 4, np.float32)),
    fits.Column("AND_MASK", "J", array=np.arange(n) % 3)])
save("table_rows.fits", fits.HDUList([fits.PrimaryHDU(), rows]))
arrays = fits.BinTableHDU.from_columns([
    fits.Column("LOGLAM", f"{n}D", array=np.log10(wave)[None, :]),
    fits.Column("FLUX", f"{n}E", array=np.ones((1, n), np.float32)),
    fits.Column("AND_MASK", f"{n}L", array=(np.arange(n) % 2 == 0)[None, :])])
save("table_arrays.fits", fits.HDUList([fits.PrimaryHDU(), arrays]))
