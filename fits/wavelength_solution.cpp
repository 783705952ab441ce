#include "fits/wavelength_solution.hpp"

#include <wcslib/spc.h>
#include <wcslib/wcs.h>
#include <wcslib/wcserr.h>
#include <wcslib/wcshdr.h>

#include <cmath>
#include <cstring>
#include <string>

namespace fluxcombiner::fits {
namespace {

// The spectral axis type that CTYPE1 names, by wcslib: "a frequency axis", or nothing for a
// wavelength (WAVE, AWAV) or a type that is not spectral.
std::optional<std::string> other_spectral_axis(const std::string& ctype) {
  char padded[9] = {};
  std::strncpy(padded, ctype.c_str(), 8);
  char stype[5] = {};
  char scode[4] = {};
  char sname[22] = {};
  char units[8] = {};
  char ptype = 0;
  char xtype = 0;
  int restreq = 0;
  if (spctyp(padded, stype, scode, sname, units, &ptype, &xtype, &restreq) != 0) {
    return std::nullopt;
  }
  const std::string type(stype);
  if (type == "WAVE" || type == "AWAV") return std::nullopt;
  std::string name(sname);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "a " + name + " axis";
}

std::string quoted_value(const Keyword& card) {
  // Appended in place: GCC 12 misjudges "'" + text() in optimised builds (-Wrestrict).
  std::string quoted(1, '\'');
  quoted.append(card.text());
  quoted.push_back('\'');
  return quoted;
}

}  // namespace

long double WavelengthSolution::at(long long pixel) const {
  const long double w =
      reference_value + (static_cast<long double>(pixel) - reference_pixel) * step;
  return log10 ? std::pow(10.0L, w) : w;
}

float WavelengthSolution::wavelength(long long pixel) const {
  return convert_once(at(pixel), after);
}

bool is_wcs_log_axis(const Keywords& keywords) {
  const Keyword* type = keywords.find("CTYPE1");
  if (type == nullptr) return false;
  const std::string text = type->text();
  return text == "WAVE-LOG" || text == "AWAV-LOG";
}

WcsLogAxis::WcsLogAxis(const std::vector<std::string>& cards, const std::string& unit,
                       const FitsPlace& place)
    : place_(place) {
  std::string header;
  for (const std::string& card : cards) {
    std::string padded = card.substr(0, 80);
    padded.resize(80, ' ');
    header += padded;
  }
  int rejected = 0;
  if (wcspih(header.data(), static_cast<int>(cards.size()), WCSHDR_all, 0, &rejected, &found_,
             &wcs_) != 0 ||
      found_ < 1) {
    wcsvfree(&found_, &wcs_);
    fail(place, "wcslib finds no coordinate description in the header");
  }
  try {
    wcsprm& axis = wcs_[0];
    std::string have = axis.cunit[0];
    while (!have.empty() && have.back() == ' ') have.pop_back();
    if (have.empty()) {
      have = "Angstrom";
      std::snprintf(axis.cunit[0], sizeof axis.cunit[0], "%s", "Angstrom");
    } else {
      wave_factor(have, "m", "CUNIT1", place);
    }
    wcserr_enable(1);
    if (wcsset(&axis) != 0) {
      const std::string why = axis.err != nullptr ? axis.err->msg : "its keywords do not fit";
      fail(place, "wcslib cannot set up the " + std::string(axis.ctype[0]) + " axis: " + why);
    }
    factor_ = wave_factor("m", unit.empty() ? have : unit, "CUNIT1", place);
  } catch (...) {
    wcsvfree(&found_, &wcs_);
    throw;
  }
}

WcsLogAxis::~WcsLogAxis() {
  wcsvfree(&found_, &wcs_);
}

std::vector<float> WcsLogAxis::wavelengths(long long first, long long count) const {
  wcsprm& axis = wcs_[0];
  const auto n = static_cast<std::size_t>(count);
  const auto naxis = static_cast<std::size_t>(axis.naxis);
  std::vector<double> pixels(n * naxis, 1.0);
  for (std::size_t k = 0; k < n; ++k) {
    pixels[k * naxis] = static_cast<double>(first + static_cast<long long>(k) + 1);
  }
  std::vector<double> intermediate(n * naxis);
  std::vector<double> world(n * naxis);
  std::vector<double> phi(n);
  std::vector<double> theta(n);
  std::vector<int> status(n);
  if (wcsp2s(&axis, static_cast<int>(n), static_cast<int>(naxis), pixels.data(),
             intermediate.data(), phi.data(), theta.data(), world.data(), status.data()) != 0) {
    const std::string why = axis.err != nullptr ? axis.err->msg : "a pixel has no wavelength";
    fail(place_, "wcslib cannot compute the wavelengths: " + why);
  }
  std::vector<float> wave(n);
  for (std::size_t k = 0; k < n; ++k) wave[k] = convert_once(world[k * naxis], factor_);
  return wave;
}

std::string image_wave_unit(const Keywords& keywords) {
  const Keyword* unit = keywords.find("CUNIT1");
  if (unit == nullptr || unit->text().empty()) return "Angstrom";
  return unit->text();
}

UnitFactor wave_factor(std::string_view have, std::string_view want, std::string_view what,
                       const FitsPlace& place) {
  const UnitCheck check = unit_factor(have, want);
  if (check.factor && is_length_unit(have)) return *check.factor;
  std::string reason = std::string(what) + " = '" + std::string(have) + "' is not a unit of ";
  reason += check.unparsable ? "wavelength that wcslib can read (" + check.why + ")" : "wavelength";
  fail(place, reason);
}

WavelengthSolution read_wavelength_solution(const Keywords& keywords, const FitsPlace& place,
                                            const std::string& unit) {
  if (const Keyword* type = keywords.find("CTYPE1")) {
    const std::string text = type->text();
    if (const auto other = other_spectral_axis(text)) {
      fail(place, "CTYPE1 = " + quoted_value(*type) + " is " + *other +
                      ", not a wavelength; only wavelength axes are read");
    }
    if (text == "PIXEL" || text == "PIXELS") {
      fail(place, "CTYPE1 = " + quoted_value(*type) + " is a pixel axis, not a wavelength");
    }
    if (text == "WAVE-TAB" || text == "AWAV-TAB") {
      fail(place, "CTYPE1 = " + type->value +
                      " is a tabulated axis, whose wavelengths lie in a table extension that is "
                      "not read; only linear and logarithmic solutions are read");
    }
    if (text.find('-') != std::string::npos || text == "MULTISPE") {
      fail(place, "CTYPE1 = " + type->value +
                      " is not a linear axis; only linear wavelength solutions (or log10 ones "
                      "marked by DC-FLAG = 1) are read");
    }
  }
  const std::string have = image_wave_unit(keywords);
  const UnitFactor factor = wave_factor(have, unit.empty() ? have : unit, "CUNIT1", place);

  WavelengthSolution solution;
  const auto flag = keyword_number(keywords, "DC-FLAG", place);
  solution.log10 = flag && *flag == 1;
  // A power of ten moves the exponents of the linear solution's texts; anything else
  // converts each wavelength.
  const bool in_texts = !solution.log10 && factor.power_of_ten.has_value();
  const int shift = in_texts ? *factor.power_of_ten : 0;
  if (!in_texts) solution.after = factor;
  const auto number = [&](std::string_view name) -> std::optional<long double> {
    const auto value = keyword_number(keywords, name, place);
    if (!value || shift == 0) return value;
    return extended_number(shift_decimal(keywords.find(name)->value, shift));
  };
  const auto value = number("CRVAL1");
  if (!value) {
    fail(place,
         "no wavelength solution: CRVAL1 is missing (a one-dimensional image needs CRVAL1, "
         "CRPIX1 and CDELT1 or CD1_1)");
  }
  solution.reference_value = *value;
  solution.reference_pixel = keyword_number(keywords, "CRPIX1", place).value_or(0.0L);
  auto step = number("CD1_1");
  if (!step) step = number("CDELT1");
  if (!step) fail(place, "no wavelength solution: neither CDELT1 nor CD1_1 is present");
  solution.step = *step;
  if (flag && *flag != 0 && *flag != 1) {
    fail(place, "DC-FLAG = " + keywords.find("DC-FLAG")->value +
                    ": only 0 (linear) and 1 (log10) wavelength solutions are read");
  }
  return solution;
}

}  // namespace fluxcombiner::fits
