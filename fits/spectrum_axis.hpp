#pragma once

// A spectrum's wavelength axis before a merge: one that falls is turned to rise, and air
// wavelengths are converted to vacuum where asked.

#include <optional>
#include <string>

#include "fits/hdu_spectrum.hpp"

namespace fluxcombiner::fits {

// Whether the points' wavelengths fall: the finite ones never rise from one point to the
// next, and the first is above the last (a negative CDELT1, or a table in falling order).
// Such points are reversed, with their uncertainties (`uncertainty`, of the same length),
// so that the merge sees a rising axis; returns whether they were. Points whose
// wavelengths neither rise nor fall throughout are left as they are, for the merge's own
// rule.
bool reverse_if_falling(HduPoints& points, std::optional<Uncertainty>& uncertainty);

// Air wavelengths in `unit` (a length) converted to vacuum by the IAU standard of Greisen
// et al. (2006, A&A 446, 747, eq. 65; the IUGG formula for dry air at 15 C, 101325 Pa and
// 450 ppm CO2, specutils' default, "Griesen2006" with the "inversion" scheme):
//   n = 1 + 1e-6 (287.6155 + 1.62887 / L^2 + 0.01360 / L^4),  L the air wavelength in um,
//   vacuum = n * air,
// evaluated in extended precision and rounded once to single precision. A NaN or infinite
// wavelength stays as it is.
void air_to_vacuum(std::vector<float>& wave, const std::string& unit);

}  // namespace fluxcombiner::fits
