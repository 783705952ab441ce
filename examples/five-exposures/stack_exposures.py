"""Stacks five exposures of one star with fluxcombiner.stack, with and without rejecting
outliers, and plots them: the exposures, with a cosmic ray in the third, then both stacks
and the count of exposures at each point.

usage: python3 stack_exposures.py [FIGURE]

The exposures are made by make_exposures.py in a temporary directory; the figure goes to
FIGURE (by default five-exposures.png in the system's temporary directory). Nothing is
written beside the example.
"""

import pathlib
import sys
import tempfile

import matplotlib.pyplot as plt
import numpy
from specutils import Spectrum1D

import fluxcombiner

sys.dont_write_bytecode = True  # nothing beside the example, not even make_exposures' cache
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import make_exposures  # noqa: E402

figure = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                      pathlib.Path(tempfile.gettempdir()) / "five-exposures.png")

with tempfile.TemporaryDirectory() as work:
    exposures = [Spectrum1D.read(path) for path in make_exposures.write(pathlib.Path(work))]

# On the first exposure's grid, each resampled conserving flux, weighted by inverse variance.
plain = fluxcombiner.stack(exposures, "ivar")
clipped = fluxcombiner.stack(exposures, "ivar", reject="sigma")

at = numpy.argmin(abs(plain.spectral_axis.value - make_exposures.COSMIC_RAY))
print(f"at {plain.spectral_axis[at]:.2f}: no rejection {plain.flux[at]:.1f} from "
      f"{plain.meta['count'][at]} exposures, sigma rejection {clipped.flux[at]:.1f} from "
      f"{clipped.meta['count'][at]}")
print(f"uncertainty of the stack: {clipped.uncertainty.array[at]:.3f} "
      f"({type(clipped.uncertainty).__name__})")

fig, (top, middle, bottom) = plt.subplots(3, 1, figsize=(9, 7.5), sharex=True,
                                          gridspec_kw={"height_ratios": [3, 3, 1]})
for k, s in enumerate(exposures):
    top.plot(s.spectral_axis.value, s.flux.value + 40 * k, lw=0.7,
             label=f"exposure {k + 1}" + (" (cosmic ray)" if k == 2 else ""))
top.set_ylabel("flux + 40 k")
top.set_ylim(0, 300)
top.legend(loc="upper left", fontsize=8, ncol=3)
top.set_title("Five exposures of HD 187642, offset for clarity")
x = plain.spectral_axis.value
middle.plot(x, plain.flux.value, lw=0.9, color="tab:red", label="stack, no rejection")
middle.plot(x, clipped.flux.value, lw=0.9, color="black", label="stack, sigma rejection")
middle.set_ylabel(f"flux ({plain.flux.unit.to_string()})")
middle.set_ylim(0, 130)
middle.legend(loc="upper right", fontsize=8)
bottom.step(x, clipped.meta["count"], where="mid", color="black", lw=0.8)
bottom.set_ylim(0, 5.8)
bottom.set_yticks([0, 1, 2, 3, 4, 5])
bottom.set_ylabel("count")
bottom.set_xlabel(f"wavelength ({plain.spectral_axis.unit.to_string()})")
fig.tight_layout()
fig.savefig(figure, dpi=110)
print(f"figure saved as {figure}")
