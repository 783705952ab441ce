#include "fits/wavelength_solution.hpp"

#include <cmath>
#include <string>

namespace fluxcombiner::fits {

long double WavelengthSolution::at(long long pixel) const {
  const long double w =
      reference_value + (static_cast<long double>(pixel) - reference_pixel) * step;
  return log10 ? std::pow(10.0L, w) : w;
}

WavelengthSolution read_wavelength_solution(const Keywords& keywords, const FitsPlace& place) {
  if (const Keyword* type = keywords.find("CTYPE1")) {
    const std::string text = type->text();
    if (text.find('-') != std::string::npos || text == "MULTISPE") {
      fail(place, "CTYPE1 = " + type->value +
                      " is not a linear axis; only linear wavelength solutions (or log10 ones "
                      "marked by DC-FLAG = 1) are read");
    }
  }
  WavelengthSolution solution;
  const auto value = keyword_number(keywords, "CRVAL1", place);
  if (!value) {
    fail(place,
         "no wavelength solution: CRVAL1 is missing (a one-dimensional image needs CRVAL1, "
         "CRPIX1 and CDELT1 or CD1_1)");
  }
  solution.reference_value = *value;
  solution.reference_pixel = keyword_number(keywords, "CRPIX1", place).value_or(0.0L);
  auto step = keyword_number(keywords, "CD1_1", place);
  if (!step) step = keyword_number(keywords, "CDELT1", place);
  if (!step) fail(place, "no wavelength solution: neither CDELT1 nor CD1_1 is present");
  solution.step = *step;
  if (const auto flag = keyword_number(keywords, "DC-FLAG", place)) {
    if (*flag != 0 && *flag != 1) {
      fail(place, "DC-FLAG = " + keywords.find("DC-FLAG")->value +
                      ": only 0 (linear) and 1 (log10) wavelength solutions are read");
    }
    solution.log10 = *flag == 1;
  }
  return solution;
}

}  // namespace fluxcombiner::fits
