#include "fits/wavelength_solution.hpp"

#include <cmath>
#include <string>

namespace fluxcombiner::fits {
namespace {

// The number of a keyword, if present.
std::optional<long double> number_of(const Keywords& keywords, std::string_view name,
                                     const FitsPlace& place) {
  const Keyword* card = keywords.find(name);
  if (card == nullptr) return std::nullopt;
  const auto number = extended_number(card->value);
  if (!number) fail(place, std::string(name) + " = " + card->value + " is not a number");
  return number;
}

}  // namespace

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
  const auto value = number_of(keywords, "CRVAL1", place);
  if (!value) {
    fail(place,
         "no wavelength solution: CRVAL1 is missing (a one-dimensional image needs CRVAL1, "
         "CRPIX1 and CDELT1 or CD1_1)");
  }
  solution.reference_value = *value;
  solution.reference_pixel = number_of(keywords, "CRPIX1", place).value_or(0.0L);
  auto step = number_of(keywords, "CD1_1", place);
  if (!step) step = number_of(keywords, "CDELT1", place);
  if (!step) fail(place, "no wavelength solution: neither CDELT1 nor CD1_1 is present");
  solution.step = *step;
  if (const auto flag = number_of(keywords, "DC-FLAG", place)) {
    if (*flag != 0 && *flag != 1) {
      fail(place, "DC-FLAG = " + keywords.find("DC-FLAG")->value +
                      ": only 0 (linear) and 1 (log10) wavelength solutions are read");
    }
    solution.log10 = *flag == 1;
  }
  return solution;
}

}  // namespace fluxcombiner::fits
