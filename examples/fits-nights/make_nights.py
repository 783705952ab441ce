#!/usr/bin/python3
"""Writes night1.fits and night2.fits, two small FITS spectra of the same star, with
astropy (Debian: python3-astropy). Run it in this directory to make them again; the
output is the same bytes every time.

- night1.fits: a one-dimensional float32 image, 300 pixels from 4000 to 4598 Angstrom in
  steps of 2 (CRVAL1, CRPIX1, CDELT1), the observation's keywords in its header.
- night2.fits: an empty primary HDU holding the observation's keywords (RA and DEC as
  sexagesimal strings), then a binary table of 400 rows with float64 columns WAVE and
  FLUX from 4301 to 5099 Angstrom; the flux at 4401 Angstrom is NaN (a cosmic ray blanked out).
"""

import numpy as np
from astropy.io import fits
from astropy.table import Table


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
night1.writeto("night1.fits", overwrite=True)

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
table = fits.BinTableHDU(Table({"WAVE": wave2, "FLUX": flux2}), name="SPECTRUM")
fits.HDUList([primary, table]).writeto("night2.fits", overwrite=True)
