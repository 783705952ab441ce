"""Combines the two nights of examples/two-nights in Python and plots them.

usage: python3 examples/python/plot_two_nights.py [FIGURE]

Runs from any directory and writes nothing beside the example: the figure goes to FIGURE
(by default two-nights.png in the system's temporary directory), the run to a temporary
working directory.
"""

import pathlib
import shutil
import sys
import tempfile

import matplotlib.pyplot as plt
import numpy

import fluxcombiner as fc

nights = pathlib.Path(__file__).resolve().parent.parent / "two-nights"
figure = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                      pathlib.Path(tempfile.gettempdir()) / "two-nights.png")

night1 = fc.read_spectrum(nights / "night1.dat")
night2 = fc.read_spectrum(nights / "night2.dat")
print(night1.object_name, night1.observation_date, "|", night1.note, "|", night2.note)

# NaN where no interval of the second night holds a point: a gap in the plot.
flux, merged = fc.merge(night1.x, night1.y, night2.x, night2.y, 1.0, 0.75,
                        fill_value=numpy.nan)
print(f"{merged.sum()} of {len(merged)} points merged")

# The tool itself, run on a copy of the working directory, writes the same values
# (with 0 where nothing merged, and without the first and last points).
with tempfile.TemporaryDirectory() as work:
    for name in ("fluxcombiner.in", "night1.dat", "night2.dat"):
        shutil.copy(nights / name, work)
    result = fc.run(work)
assert numpy.array_equal(result.y, numpy.where(merged, flux, 0)[1:-1])

fig, ax = plt.subplots(figsize=(8, 4.5), layout="constrained")
ax.plot(night1.x, night1.y, lw=0.8, label=f"night 1 ({night1.observation_date})")
ax.plot(night2.x, night2.y, lw=0.8, label=f"night 2 ({night2.observation_date})")
ax.plot(night1.x, flux, lw=1.6, color="black", label="combined, weights 1.0 : 0.75")
ax.set_xlabel("wavelength (Å)")
ax.set_ylabel("flux")
ax.set_title(f"{night1.object_name}: combined on night 1's wavelengths, gaps where not merged")
ax.legend()
fig.savefig(figure, dpi=120)
print(f"figure saved as {figure}")
