#include "fits/spectrum_combine.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "averaging/merge_intervals.hpp"
#include "averaging/uncertainty.hpp"
#include "fits/fits_file.hpp"
#include "fits/header_mapping.hpp"
#include "fits/replacement_file.hpp"
#include "fits/spectrum_table.hpp"
#include "fits/units.hpp"

#ifndef FLUXCOMBINER_VERSION
#define FLUXCOMBINER_VERSION "unknown"
#endif

namespace fluxcombiner::fits {
namespace {

struct Input {
  std::string path;
  int hdu = 0;
  HduPoints points;
  std::optional<Uncertainty> uncertainty;
  std::vector<std::string> cards;  // the header cards to carry over (the first's)
};

std::string keyword_of(const std::string& card) {
  std::string name = card.substr(0, std::min<std::size_t>(8, card.size()));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Keywords that describe the input's own data layout or coordinates: they would describe
// the output wrongly (a table's columns, an image's axes and wavelength solution).
bool describes_layout(const std::string& name) {
  static constexpr std::array<std::string_view, 27> exact = {
      "SIMPLE",  "BITPIX",   "NAXIS",    "EXTEND",  "XTENSION", "PCOUNT",  "GCOUNT",
      "TFIELDS", "THEAP",    "BSCALE",   "BZERO",   "BLANK",    "BUNIT",   "EXTNAME",
      "EXTVER",  "EXTLEVEL", "CHECKSUM", "DATASUM", "WCSAXES",  "WCSNAME", "WCSDIM",
      "DC-FLAG", "DISPAXIS", "ZIMAGE",   "ZTABLE",  "END",      "GROUPS"};
  for (std::string_view e : exact) {
    if (name == e) return true;
  }
  static constexpr std::array<std::string_view, 30> prefixes = {
      "NAXIS", "TTYPE", "TFORM", "TUNIT", "TNULL", "TSCAL", "TZERO", "TDISP",  "TDIM",  "TBCOL",
      "CTYPE", "CUNIT", "CRVAL", "CDELT", "CRPIX", "CROTA", "CD1_",  "CD2_",   "PC1_",  "PC2_",
      "PV1_",  "PS1_",  "LTV",   "LTM",   "WAT",   "APNUM", "TC",    "ZNAXIS", "ZTILE", "ZCMPTYPE"};
  for (std::string_view p : prefixes) {
    if (starts_with(name, p)) return true;
  }
  return false;
}

Input read_input(const std::string& path, std::optional<int> hdu, const ColumnChoice& columns,
                 const std::string& wave_unit) {
  Input input;
  input.path = path;
  FitsFile file(path);
  file.select(0);
  std::vector<std::string> cards = file.card_images();
  input.hdu = select_spectrum(file, hdu, columns);
  if (input.hdu != 0) {
    for (std::string& card : file.card_images()) cards.push_back(std::move(card));
  }
  for (std::string& card : cards) {
    const std::string name = keyword_of(card);
    if (!name.empty() && !describes_layout(name)) input.cards.push_back(std::move(card));
  }
  input.points = read_hdu_points(file, columns, wave_unit);
  input.uncertainty = read_uncertainty(file, columns, input.points.flux.size());
  return input;
}

std::string where(const Input& input) {
  return input.path + ", HDU " + std::to_string(input.hdu);
}

std::string unit_or_none(const std::string& unit) {
  return unit.empty() ? "no unit" : "'" + unit + "'";
}

// The factor raised to the power n (n = 2 or -2, for variances and inverse variances).
UnitFactor raised(const UnitFactor& f, int n) {
  UnitFactor r;
  r.scale = std::pow(f.scale, n);
  if (f.power_of_ten && std::abs(*f.power_of_ten * n) <= 27) r.power_of_ten = *f.power_of_ten * n;
  return r;
}

UnitFactor for_form(const UnitFactor& f, UncertaintyForm form) {
  switch (form) {
    case UncertaintyForm::standard_deviation:
      return f;
    case UncertaintyForm::variance:
      return raised(f, 2);
    case UncertaintyForm::inverse_variance:
      return raised(f, -2);
  }
  return f;
}

// An uncertainty in one form, as an extended value in another.
long double in_form(float value, UncertaintyForm from, UncertaintyForm to) {
  const long double v = value;
  if (from == to) return v;
  const long double variance = from == UncertaintyForm::standard_deviation ? v * v
                               : from == UncertaintyForm::variance         ? v
                                                                           : 1 / v;
  switch (to) {
    case UncertaintyForm::standard_deviation:
      return std::sqrt(variance);
    case UncertaintyForm::variance:
      return variance;
    case UncertaintyForm::inverse_variance:
      return 1 / variance;
  }
  return v;
}

const char* form_name(UncertaintyForm form) {
  switch (form) {
    case UncertaintyForm::standard_deviation:
      return "standard deviations";
    case UncertaintyForm::variance:
      return "variances";
    case UncertaintyForm::inverse_variance:
      return "inverse variances";
  }
  return "";
}

bool same_unit(const std::string& a, const std::string& b) {
  return fits_unit_text(a) == fits_unit_text(b);
}

}  // namespace

void combine_spectra(const std::string& first_path, const std::string& second_path,
                     const std::string& out, const CombineOptions& options) {
  const Input first = read_input(first_path, options.first_hdu, options.columns, "");
  const Input second =
      read_input(second_path, options.second_hdu, options.columns, first.points.wave_unit);
  const FitsPlace second_place{second.path, second.hdu};
  std::vector<std::string> history;
  history.push_back(std::string("fluxcombiner-fits ") + FLUXCOMBINER_VERSION +
                    " combine: the weighted mean of two spectra on the first's wavelengths");
  history.push_back("first: " + where(first) + ", weight " + real_text(options.first_weight));
  history.push_back("second: " + where(second) + ", weight " + real_text(options.second_weight));
  if (!same_unit(first.points.wave_unit, second.points.file_wave_unit)) {
    history.push_back("second's wavelengths converted from '" + second.points.file_wave_unit +
                      "' to '" + first.points.wave_unit + "', each rounded once");
  }

  // Fluxes: the same unit, or the second's converted by a pure factor.
  const std::string& unit1 = first.points.flux_unit;
  const std::string& unit2 = second.points.flux_unit;
  std::optional<UnitFactor> flux_factor;
  if (!same_unit(unit1, unit2)) {
    const UnitCheck check =
        unit1.empty() || unit2.empty() ? UnitCheck{} : unit_factor(unit2, unit1);
    if (!check.factor) {
      fail(second_place, "its flux unit, " + unit_or_none(unit2) + ", does not convert to the " +
                             "first's, " + unit_or_none(unit1) + " (" + where(first) +
                             "), by a factor" + (check.why.empty() ? "" : ": " + check.why));
    }
    if (check.factor->power_of_ten != 0) {
      flux_factor = check.factor;
      history.push_back(
          "second's fluxes converted from '" + unit2 + "' to '" + unit1 + "' by the factor " +
          (check.factor->power_of_ten ? "1E" + std::to_string(*check.factor->power_of_ten)
                                      : real_text(static_cast<float>(check.factor->scale))) +
          ", each rounded once");
    }
  }
  std::vector<float> second_flux = second.points.flux;
  if (flux_factor) {
    for (float& y : second_flux) y = convert_once(y, *flux_factor);
  }

  const std::vector<float>& x1 = first.points.wave;
  const std::size_t n = x1.size();
  std::vector<float> merged(n, NAN);
  std::vector<std::int64_t> interval(n);
  merge_with_intervals(x1, first.points.flux, second.points.wave, second_flux, options.first_weight,
                       options.second_weight, merged, interval);
  std::vector<std::uint8_t> mask(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    if (interval[i] < 0) {
      mask[i] = mask_unmerged;
    } else if (std::isnan(merged[i])) {
      mask[i] = mask_nan_flux;
    }
  }

  SpectrumTable table;
  table.cards = first.cards;
  table.columns.push_back({"WAVELENGTH", first.points.wave_unit, x1});
  table.columns.push_back({"FLUX", unit1, merged});
  std::vector<float> merged_uncertainty;
  if (first.uncertainty && second.uncertainty) {
    const UncertaintyForm form = first.uncertainty->form;
    const UnitFactor factor = for_form(flux_factor.value_or(UnitFactor{}), form);
    std::vector<float> second_u(second.uncertainty->values.size());
    for (std::size_t k = 0; k < second_u.size(); ++k) {
      second_u[k] = convert_once(
          in_form(second.uncertainty->values[k], second.uncertainty->form, form), factor);
    }
    merged_uncertainty.assign(n, NAN);
    propagate_uncertainty(form, first.uncertainty->values, second_u, interval, options.first_weight,
                          options.second_weight, merged_uncertainty);
    std::string name = "UNCERTAINTY";
    std::string unit = unit1;
    if (form == UncertaintyForm::variance) {
      name = "VARIANCE";
      if (!unit.empty()) unit = "(" + unit + ")**2";
    } else if (form == UncertaintyForm::inverse_variance) {
      name = "IVAR";
      if (!unit.empty()) unit = "(" + unit + ")**-2";
    }
    table.columns.push_back({name, unit, merged_uncertainty});
    history.push_back(
        std::string("uncertainties: ") + form_name(form) + " from the first's " +
        first.uncertainty->source + " and the second's " + second.uncertainty->source +
        (second.uncertainty->form != form
             ? std::string(" (") + form_name(second.uncertainty->form) + ", converted)"
             : std::string()) +
        ", propagated as sqrt(w1^2 s1^2 + w2^2 s2^2) / |w1 + w2|");
  } else if (first.uncertainty || second.uncertainty) {
    history.push_back(std::string("no uncertainty written: only the ") +
                      (first.uncertainty ? "first" : "second") + " spectrum carries one");
  }
  table.mask = mask;
  table.mask_comment = "1: not merged, 2: merged flux NaN";
  history.push_back("MASK: 1 where nothing was merged (flux NaN), 2 where the merged flux is NaN");
  table.history = std::move(history);

  const std::string bytes = fits_table_bytes(table, FitsPlace{out});
  write_file_replacing(out, bytes);
}

}  // namespace fluxcombiner::fits
