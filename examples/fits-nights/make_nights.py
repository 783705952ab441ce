#!/usr/bin/python3
"""Writes night1.fits and night2.fits, two small FITS spectra of the same star, with
astropy (Debian: python3-astropy). Run it in this directory to make them again; the
output is the same bytes every time.

- night1.fits: a one-dimensional float32 image, 300 pixels from 4000 to 4598 Angstrom in
  steps of 2 (CRVAL1, CRPIX1, CDELT1, CUNIT1), the flux in erg/(s cm2 Angstrom) (BUNIT),
  the observation's keywords in its header; then an image extension ERR holding the flux's
  standard deviations.
- night2.fits: an empty primary HDU holding the observation's keywords (RA and DEC as
  sexagesimal strings), then a binary table of 400 rows with float64 columns WAVE (in nm,
  from 430.1 to 509.9), FLUX and ERR (the standard deviation), with their units; the flux
  at 440.1 nm is NaN (a cosmic ray blanked out).
"""

import astropy.units as u
import numpy as np
from astropy.io import fits
from astropy.table import Table

FLUX_UNIT = u.erg / (u.s * u.cm**2 * u.AA)


def flux(wave, scale):
    """A blue continuum with the Balmer lines H-gamma and H-beta in absorption."""
    continuum = 2.5e-15 * (wave / 4500.0) ** -1.5 * scale
    lines = 1.0
    for centre, depth, width in ((4340.5, 0.45, 6.0), (4861.3, 0.55, 7.0)):
        lines = lines - depth * np.exp(-0.5 * ((wave - centre) / width) ** 2)
    return continuum * lines


wave1 = 4000.0 + 2.0 * np.arange(300)
night1 = fits.PrimaryHDU(flux(wave1, 1.0).astype(">f4"))
h = night1.header
h["CRVAL1"] = (4000.0, "wavelength of the reference pixel [Angstrom]")
h["CRPIX1"] = (1.0, "reference pixel")
h["CDELT1"] = (2.0, "Angstrom per pixel")
h["OBJECT"] = "HD163296"
h["DATE-OBS"] = "2026-01-02T23:41:07"
h["RA"] = (269.089, "[deg]")
h["DEC"] = (-21.956, "[deg]")
h["EXPTIME"] = (1200.0, "[s]")
h["CUNIT1"] = "Angstrom"
h["BUNIT"] = FLUX_UNIT.to_string("fits")
error1 = fits.ImageHDU((0.02 * flux(wave1, 1.0)).astype(">f4"), name="ERR")
error1.header["BUNIT"] = FLUX_UNIT.to_string("fits")
fits.HDUList([night1, error1]).writeto("night1.fits", overwrite=True)

wave2 = 4301.0 + 2.0 * np.arange(400)
flux2 = flux(wave2, 0.9) * (1.0 + 0.01 * np.sin(wave2 / 11.0))
flux2[50] = np.nan  # at 4401 Angstrom, where the nights overlap
primary = fits.PrimaryHDU()
h = primary.header
h["OBJECT"] = "HD163296"
h["DATE-OBS"] = "2026-01-03T23:55:40"
h["RA"] = ("17:56:21.36", "hh:mm:ss")
h["DEC"] = ("-21:57:21.6", "dd:mm:ss")
h["EXPTIME"] = (900.0, "[s]")
error2 = 0.03 * np.abs(np.nan_to_num(flux2, nan=flux(wave2, 0.9)[50]))
table = fits.BinTableHDU(Table({"WAVE": wave2 / 10 * u.nm, "FLUX": flux2 * FLUX_UNIT,
                                "ERR": error2 * FLUX_UNIT}), name="SPECTRUM")
fits.HDUList([primary, table]).writeto("night2.fits", overwrite=True)
