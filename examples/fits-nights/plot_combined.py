#!/usr/bin/python3
"""Reads the result of `fluxcombiner-fits combine night1.fits night2.fits
combined-fits.fits --weights 1.0 0.75` back with specutils and plots it with matplotlib
(Debian: python3-specutils, python3-matplotlib), beside the two nights:

    /usr/bin/python3 plot_combined.py combined-fits.fits combined-fits.svg

The merged flux is drawn with its propagated uncertainty; the points MASK marks (nothing
merged, or a NaN flux) are NaN and leave gaps."""

import sys
import warnings

import matplotlib

matplotlib.use("svg")
matplotlib.rcParams["svg.hashsalt"] = "fluxcombiner"  # the same file every time
import matplotlib.pyplot as plt  # noqa: E402
from astropy.io import fits  # noqa: E402
from specutils import Spectrum1D  # noqa: E402

source, picture = sys.argv[1], sys.argv[2]
here = source.rsplit("/", 1)[0] + "/" if "/" in source else ""
with warnings.catch_warnings():
    warnings.simplefilter("ignore")  # astropy's note on DATE-OBS, read as MJD-OBS
    combined = Spectrum1D.read(source)
    masked = Spectrum1D.read(source, column_mapping={
        "WAVELENGTH": ("spectral_axis", "Angstrom"),
        "FLUX": ("flux", combined.flux.unit.to_string()), "MASK": ("mask", "")})
    night1 = Spectrum1D.read(here + "night1.fits", format="wcs1d-fits")
with fits.open(here + "night2.fits") as hdul:
    wave2 = hdul[1].data["WAVE"] * 10  # nm to Angstrom
    flux2 = hdul[1].data["FLUX"]

scale = 1e-15
fig, ax = plt.subplots(figsize=(8, 4.2))
ax.plot(night1.spectral_axis.value, night1.flux.value / scale, color="#9bb7d4", lw=1,
        label="night 1 (night1.fits, weight 1.0)")
ax.plot(wave2, flux2 / scale, color="#e6b48a", lw=1, label="night 2 (night2.fits, weight 0.75)")
x = combined.spectral_axis.value
y = combined.flux.value / scale
s = combined.uncertainty.array / scale
ax.fill_between(x, y - s, y + s, color="#333333", alpha=0.25, lw=0,
                label="propagated uncertainty (1 sigma)")
ax.plot(x, y, color="black", lw=1.3, label="combined (combined-fits.fits)")
unmerged = int(masked.mask.astype(bool).sum())
ax.set_xlabel(f"wavelength [{combined.spectral_axis.unit.to_string()}]")
ax.set_ylabel(f"flux [$10^{{-15}}$ {combined.flux.unit.to_string()}]")
ax.set_title(f"HD163296, two nights combined: {len(x)} points, {unmerged} masked")
ax.set_xlim(3980, 5120)
ax.legend(loc="lower right", fontsize=8, frameon=False)
fig.tight_layout()
fig.savefig(picture, metadata={"Date": None})
