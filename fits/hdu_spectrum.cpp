/*
 * Finds the HDU that holds a spectrum and turns it into single-precision wavelengths and fluxes,
 * from a one-dimensional image or a binary table. select_spectrum comes first and leaves its HDU
 * selected in the FitsFile; the later calls work on that selection. scan_hdu_points passes it to
 * image_points or table_points, which hand the points to the caller's callbacks part by part, and
 * read_hdu_points gathers those parts into vectors. Null and masked values travel as NaN instead
 * of being dropped, so wavelengths and fluxes keep matching positions. read_uncertainty and
 * inherit_flux_unit also start from the selected HDU.
 */
#include "fits/hdu_spectrum.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <span>

#include "fits/units.hpp"
#include "fits/wavelength_solution.hpp"

namespace fluxcombiner::fits {
namespace {

// The order is a priority: table_points takes the first of these names that a column bears,
// whatever the order of the columns, so a table with both WAVE and LOGLAM is read from WAVE.
constexpr std::array<std::string_view, 4> wave_names = {"WAVELENGTH", "WAVE", "LAMBDA", "LOGLAM"};

// The result points into `columns`, so that vector must outlive it. Of two columns with the same
// name the first wins; null means that none matches.
const Column* find_column(const std::vector<Column>& columns, std::string_view name) {
  for (const Column& column : columns) {
    if (same_name(column.name, name)) return &column;
  }
  return nullptr;
}

// Gives a clause for a failure message. The comma depends on the column's number, not on its place
// in the vector, so the list is expected to begin with column 1.
std::string column_list(const std::vector<Column>& columns) {
  if (columns.empty()) return "it has none";
  std::string list = "its columns: ";
  for (const Column& column : columns) {
    if (column.number > 1) list += ", ";
    list += column.name.empty() ? "(column " + std::to_string(column.number) + " without a name)"
                                : column.name;
  }
  return list;
}

// Axes of 2048, 1 and 3 give "2048 x 1 x 3".
std::string axes_text(const std::vector<long long>& axes) {
  std::string text;
  for (std::size_t k = 0; k < axes.size(); ++k) {
    if (k > 0) text += " x ";
    text += std::to_string(axes[k]);
  }
  return text;
}

// Selection, reading and the search for uncertainties all get the name here, so they agree on
// which column is the flux.
std::string flux_name(const ColumnChoice& choice) {
  return choice.flux.empty() ? "FLUX" : choice.flux;
}

// Returns nothing for a usable image, otherwise a phrase that completes "the HDU is ...". Zero
// lengths are looked for before the shape, so axes of 0 and 5 are reported as no data. Axes of
// 4096, 1 and 1 pass; 1 and 4096 do not.
std::optional<std::string> why_not_image(const std::vector<long long>& axes) {
  if (axes.empty()) return "an image without data (NAXIS = 0)";
  for (long long length : axes) {
    if (length == 0) return "an image without data (" + axes_text(axes) + " pixels)";
  }
  for (std::size_t k = 1; k < axes.size(); ++k) {
    if (axes[k] != 1) {
      return "an image of " + axes_text(axes) +
             " pixels, not one-dimensional (a spectrum lies along the first axis, and any "
             "further axes have length 1)";
    }
  }
  return std::nullopt;
}

// A physical value rounded once to single precision; too large a finite value fails.
float single(long double value, const FitsPlace& place, std::string_view what, std::size_t k) {
  const auto rounded = static_cast<float>(value);
  // An infinity or NaN that was stored as such passes through. Only a finite value that rounds to
  // infinity, such as 1e39, fails.
  if (std::isinf(rounded) && std::isfinite(value)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9Lg", value);
    fail(place, "the " + std::string(what) + " of point " + std::to_string(k + 1) + ", " + text +
                    ", is too large for a single-precision real");
  }
  return rounded;
}

// A converted wavelength; too large a finite value fails.
float converted(float rounded, long double value, const FitsPlace& place, std::size_t k) {
  // The caller has already converted and rounded; `value` serves to tell an overflow from a
  // wavelength that was infinite before, and to be shown in the message.
  if (std::isinf(rounded) && std::isfinite(value)) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9Lg", value);
    fail(place, "the wavelength of point " + std::to_string(k + 1) + ", " + text +
                    " before conversion, is too large for a single-precision real");
  }
  return rounded;
}

// A missing keyword and one with an empty text give the same result.
std::string text_of(const Keywords& keywords, const std::string& name) {
  const Keyword* card = keywords.find(name);
  return card == nullptr ? std::string() : card->text();
}

// The points are read in parts of this many, so that a reader that keeps few of them holds
// no more than a part's values at a time.
constexpr long long part_size = 1 << 16;

// The failures of a reading in parts, kept to be thrown once every wavelength is known, in
// the order they had when every value was read in one part before any was scaled or
// converted: the wavelengths' (scale, conversion), then reading the fluxes, then their
// scale and conversion, then the mask's. Within each, the first one.
class KeptFailures {
 public:
  // The values index kept_, and throw_first goes through them in ascending order, so moving one
  // changes which failure the caller sees. `kinds` must stay last, as it is the array's size.
  enum Kind { wavelength, flux_read, flux_value, mask, kinds };
  // Runs `step`, keeping its failure as one of `kind` instead of throwing it.
  template <typename Step>
  void run(Kind kind, const Step& step) {
    // After a failure the later steps of that kind are not run at all, so what they would have
    // filled in stays as the caller left it.
    if (kept_[kind]) return;
    try {
      step();
    } catch (...) {
      // Any exception is kept, not just an IoFailure, so a failed allocation inside a step waits
      // for throw_first too.
      kept_[kind] = std::current_exception();
    }
  }
  bool any(Kind kind) const { return kept_[kind] != nullptr; }
  void throw_first() const {
    // Does nothing when no failure was kept. It is called after the last part, so the callbacks
    // may have received placeholder NaNs by then; what they gathered counts only once the scan has
    // returned.
    for (const std::exception_ptr& failure : kept_) {
      if (failure) std::rethrow_exception(failure);
    }
  }

 private:
  // Null, the default of an exception_ptr, means that this kind has not failed.
  std::exception_ptr kept_[kinds];
};

// Calls `each(first, count)` for the parts of `total` values in order.
template <typename Each>
void in_parts(long long total, const Each& each) {
  // A total of 150000 gives the parts (0, 65536), (65536, 65536) and (131072, 18928); a total of 0
  // gives no call.
  for (long long first = 0; first < total; first += part_size) {
    each(first, std::min(part_size, total - first));
  }
}

HduPoints image_points(const FitsFile& file, const std::string& wave_unit,
                       const PointParts& parts) {
  const FitsPlace place = file.place();
  // front() needs at least one axis, which why_not_image has made sure of for an HDU that
  // select_spectrum chose.
  const long long count = file.image_axes().front();
  // The axes of the FITS WCS standard that this reader's own solutions do not cover are
  // evaluated by wcslib.
  const bool by_wcslib = is_wcs_log_axis(file.keywords());
  // When wcslib evaluates the axis this stays a default solution, and the lambda below does not
  // use it.
  const WavelengthSolution solution =
      by_wcslib ? WavelengthSolution{}
                : read_wavelength_solution(file.keywords(), place, wave_unit);
  // read_image_stored requires this check to have passed for all the pixels, so it is made once
  // here and not for each part. It also runs when the caller turns out to want no flux.
  file.check_image_size(count);
  HduPoints points;
  points.file_wave_unit = image_wave_unit(file.keywords());
  points.wave_unit = wave_unit.empty() ? points.file_wave_unit : wave_unit;
  points.flux_unit = text_of(file.keywords(), "BUNIT");
  points.wave_type_key = "CTYPE1";
  std::optional<WcsLogAxis> axis;
  // The axis is built for points.wave_unit, so that unit must be settled before this line.
  if (by_wcslib) axis.emplace(file.card_images(), points.wave_unit, place);
  // A wavelength that fails fails at once: nothing read later comes before it.
  const auto wavelengths = [&](long long first, long long n) {
    if (axis) return axis->wavelengths(first, n);
    std::vector<float> wave(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < wave.size(); ++k) {
      // FITS pixels count from 1: index 0 of the part that begins at 65536 is pixel 65537. The
      // index passed to converted counts from 0 again, because its message adds the 1.
      const long long pixel = first + static_cast<long long>(k) + 1;
      wave[k] = converted(solution.wavelength(pixel), solution.at(pixel), place,
                          static_cast<std::size_t>(pixel - 1));
    }
    return wave;
  };
  // An unset wants_flux means that the flux is wanted. One that is set is asked once, with the
  // number of points, before any part is handed over; on false no pixel is read.
  if (parts.wants_flux && !parts.wants_flux(count)) {
    in_parts(count,
             [&](long long first, long long n) { parts.wavelengths(wavelengths(first, n)); });
    return points;
  }
  KeptFailures kept;
  in_parts(count, [&](long long first, long long n) {
    const std::vector<float> wave = wavelengths(first, n);
    // NaN is what the callback gets for this part if the flux cannot be read or scaled.
    std::vector<float> flux(wave.size(), NAN);
    Values stored;
    kept.run(KeptFailures::flux_read, [&] { stored = file.read_image_stored(first, n); });
    // After one failed read no further flux is read, but the parts go on, because a wavelength
    // that fails in a later part must be reported ahead of the flux.
    if (!kept.any(KeptFailures::flux_read)) {
      kept.run(KeptFailures::flux_value, [&] {
        // image_scale can throw for a keyword that is not a number. Called inside the step, that
        // counts as a failure of the flux values and does not end the scan early.
        FitsFile::apply(file.image_scale(), stored);
        for (std::size_t k = 0; k < flux.size(); ++k) {
          // The position in the whole spectrum, not in the part: k = 0 in the second part is
          // 65536, which a message shows as point 65537.
          const auto at = static_cast<std::size_t>(first) + k;
          flux[k] = stored.null[k] != 0 ? NAN : single(stored.value[k], place, "flux", at);
        }
      });
    }
    parts.points(wave, flux);
  });
  kept.throw_first();
  return points;
}

// The result refers into `columns` and is valid only as long as that vector. `option` is the
// command-line option that the message suggests when the name is not found.
const Column& numeric_column(const std::vector<Column>& columns, std::string_view name,
                             std::string_view option, const FitsPlace& place) {
  const Column* column = find_column(columns, name);
  if (column == nullptr) {
    fail(place, "no column named " + std::string(name) + " (" + column_list(columns) +
                    "); name the column with " + std::string(option));
  }
  if (!column->numeric()) {
    fail(place, "column " + column->name + " (TFORM" + std::to_string(column->number) + " = '" +
                    column->tform + "') does not hold numbers");
  }
  return *column;
}

// No table data are read until names, types, shapes, units and sizes have passed. When several
// things are wrong, the order of these checks decides which one is reported.
HduPoints table_points(const FitsFile& file, const ColumnChoice& choice,
                       const std::string& wave_unit, const PointParts& parts) {
  const FitsPlace place = file.place();
  const std::vector<Column> columns = file.columns();

  const Column* wave = nullptr;
  bool log_wave = choice.log_wave;
  if (!choice.wave.empty()) {
    wave = &numeric_column(columns, choice.wave, "--wave-column", place);
  } else {
    for (std::string_view name : wave_names) {
      // The first name present settles the choice: a WAVELENGTH column that holds no numbers fails
      // here, and WAVE is not tried.
      if (find_column(columns, name) != nullptr) {
        wave = &numeric_column(columns, name, "--wave-column", place);
        break;
      }
    }
    if (wave == nullptr) {
      fail(place, "no wavelength column: none is named WAVELENGTH, WAVE, LAMBDA or LOGLAM (" +
                      column_list(columns) + "); name it with --wave-column");
    }
  }
  // This name alone makes the values base-10 logarithms, also when the column was chosen by option
  // and choice.log_wave is false.
  if (same_name(wave->name, "LOGLAM")) log_wave = true;
  const Column& flux = numeric_column(columns, flux_name(choice), "--flux-column", place);
  const Column* mask = nullptr;
  if (!choice.mask.empty()) {
    mask = find_column(columns, choice.mask);
    if (mask == nullptr) {
      fail(place,
           "no column named " + choice.mask + " (" + column_list(columns) + ") for --mask-column");
    }
    // Logical columns are accepted here, unlike for wavelength and flux, since a mask only needs
    // to be told apart from zero.
    if (!mask->numeric() && !mask->logical()) {
      fail(place, "column " + mask->name + " (TFORM" + std::to_string(mask->number) + " = '" +
                      mask->tform + "') holds neither numbers nor logical values");
    }
  }

  // One value per row, or one row holding arrays of the same length.
  const long long rows = file.row_count();
  if (rows == 0) fail(place, "the table has no rows");
  long long count = 0;
  // A single row of single values meets both conditions, and both would give a count of 1.
  const bool scalars =
      wave->repeat == 1 && flux.repeat == 1 && (mask == nullptr || mask->repeat == 1);
  // One row with 4000 values in each column gives 4000 points; three such rows meet neither
  // condition and fail.
  const bool arrays =
      rows == 1 && wave->repeat == flux.repeat && (mask == nullptr || mask->repeat == wave->repeat);
  if (scalars) {
    count = rows;
  } else if (arrays) {
    count = wave->repeat;
  } else {
    std::string shapes = "columns " + wave->name + " and " + flux.name;
    if (mask != nullptr) shapes = "columns " + wave->name + ", " + flux.name + " and " + mask->name;
    fail(place, shapes + " hold " + std::to_string(wave->repeat) + ", " +
                    std::to_string(flux.repeat) +
                    (mask != nullptr ? ", " + std::to_string(mask->repeat) : std::string()) +
                    " values in each of " + std::to_string(rows) +
                    " rows; a spectrum is read from one value per row, or from one row of "
                    "arrays of the same length");
  }
  // Only a single row of zero-length arrays gets here, as a table without rows has already failed.
  if (count == 0) fail(place, "the columns hold no values");

  // read_column_stored relies on these checks, made once for the whole count and not for each
  // part.
  file.check_column_size(flux, count);
  if (mask != nullptr) file.check_column_size(*mask, count);
  // The wavelength column's unit; a log column's may be written log(UNIT).
  std::string unit = text_of(file.keywords(), "TUNIT" + std::to_string(wave->number));
  // "log(Angstrom)" has 13 characters, so the 8 from position 4 on, "Angstrom", are kept. A bare
  // "log()" has 5 and is left as it is.
  if (log_wave && unit.size() > 5 && same_name(unit.substr(0, 4), "log(") && unit.back() == ')') {
    unit = unit.substr(4, unit.size() - 5);
  }
  // The default also goes into file_wave_unit, where it looks the same as a unit written in the
  // file.
  if (unit.empty()) unit = "Angstrom";
  // Without a requested unit, the column's own unit is both source and target.
  const UnitFactor factor = wave_factor(unit, wave_unit.empty() ? unit : wave_unit,
                                        "TUNIT" + std::to_string(wave->number), place);
  // This comes after the unit, so a unit that fails is reported before a wavelength column that is
  // too short.
  file.check_column_size(*wave, count);
  HduPoints points;
  points.file_wave_unit = unit;
  points.wave_unit = wave_unit.empty() ? unit : wave_unit;
  points.flux_unit = text_of(file.keywords(), "TUNIT" + std::to_string(flux.number));
  // Only the keyword's name is recorded here; its value is not looked up.
  points.wave_type_key = "TCTYP" + std::to_string(wave->number);
  // A part's wavelengths: a failure to read them fails at once, one to scale or convert
  // them is kept.
  KeptFailures kept;
  const auto wavelengths = [&](long long first, long long n) {
    // The read stays outside kept.run: a failed read in a later part has to come before a scaling
    // failure kept from an earlier one, as it would if the whole column were read first.
    Values stored = file.read_column_stored(*wave, first, n);
    std::vector<float> values(stored.value.size(), NAN);
    kept.run(KeptFailures::wavelength, [&] {
      FitsFile::apply(file.column_scale(*wave), stored);
      for (std::size_t k = 0; k < values.size(); ++k) {
        long double w = stored.value[k];
        // The scale comes first, then the power of ten, then the unit. A scaled 3.5 becomes about
        // 3162.28 in the column's unit, and that is the number a message shows.
        if (log_wave) w = std::pow(10.0L, w);
        const auto at = static_cast<std::size_t>(first) + k;
        values[k] = stored.null[k] != 0 ? NAN : converted(convert_once(w, factor), w, place, at);
      }
    });
    return values;
  };
  if (parts.wants_flux && !parts.wants_flux(count)) {
    in_parts(count,
             [&](long long first, long long n) { parts.wavelengths(wavelengths(first, n)); });
    // The wavelength step only keeps its failures, so without this call they would be lost.
    // image_points needs no such call at this point, because its wavelengths throw directly.
    kept.throw_first();
    return points;
  }
  in_parts(count, [&](long long first, long long n) {
    const std::vector<float> wave_part = wavelengths(first, n);
    std::vector<float> flux_part(wave_part.size(), NAN);
    Values stored;
    kept.run(KeptFailures::flux_read, [&] { stored = file.read_column_stored(flux, first, n); });
    if (!kept.any(KeptFailures::flux_read)) {
      kept.run(KeptFailures::flux_value, [&] {
        FitsFile::apply(file.column_scale(flux), stored);
        for (std::size_t k = 0; k < flux_part.size(); ++k) {
          const auto at = static_cast<std::size_t>(first) + k;
          flux_part[k] = stored.null[k] != 0 ? NAN : single(stored.value[k], place, "flux", at);
        }
      });
    }
    // The mask goes last because it overwrites fluxes that are already in place.
    if (mask != nullptr) {
      kept.run(KeptFailures::mask, [&] {
        Values marks = file.read_column_stored(*mask, first, n);
        // A numeric mask is judged by its physical value: with a zero of 32768 and a scale of 1, a
        // stored -32768 is 0 and leaves the point unmasked.
        if (!mask->logical()) FitsFile::apply(file.column_scale(*mask), marks);
        for (std::size_t k = 0; k < flux_part.size(); ++k) {
          // A null mark masks the point as well. The wavelength is kept, so the number of points
          // does not change.
          if (marks.null[k] != 0 || marks.value[k] != 0) flux_part[k] = NAN;
        }
      });
    }
    parts.points(wave_part, flux_part);
  });
  kept.throw_first();
  return points;
}

// For a table without the flux column, where no option names it: how to name it.
std::string flux_hint(bool table, const ColumnChoice& columns) {
  return table && columns.flux.empty() ? "; name the flux column with --flux-column" : "";
}

// The first HDU that holds a spectrum, or a failure that tells what each HDU holds.
int find_spectrum(FitsFile& file, const ColumnChoice& columns) {
  std::string seen;
  bool table = false;
  for (int hdu = 0; hdu < file.hdu_count(); ++hdu) {
    file.select(hdu);
    const auto why = why_no_spectrum(file, columns);
    if (!why) return hdu;
    if (!seen.empty()) seen += "; ";
    seen += "HDU " + std::to_string(hdu) + " is " + *why;
    // ASCII tables do not count: they are turned down whatever their columns are called, so naming
    // the flux column would not help.
    table = table || file.kind() == HduKind::binary_table;
  }
  fail(FitsPlace{file.place().file},
       "no HDU holds a spectrum: " + seen + flux_hint(table, columns));
}

// The uncertainty columns and extensions, by name, and the form each holds.
struct UncertaintyName {
  std::string_view name;
  UncertaintyForm form;
};
// The order here has no effect on which uncertainty is used; that follows the order of the columns
// or HDUs in the file. The array's size must grow with the list, since too large a size would
// leave entries with an empty name.
constexpr std::array<UncertaintyName, 16> uncertainty_names{{
    {"IVAR", UncertaintyForm::inverse_variance},
    {"INVVAR", UncertaintyForm::inverse_variance},
    {"INV_VAR", UncertaintyForm::inverse_variance},
    {"ERR", UncertaintyForm::standard_deviation},
    {"ERROR", UncertaintyForm::standard_deviation},
    {"ERRORS", UncertaintyForm::standard_deviation},
    {"ERRS", UncertaintyForm::standard_deviation},
    {"SIGMA", UncertaintyForm::standard_deviation},
    {"UNCERTAINTY", UncertaintyForm::standard_deviation},
    {"UNCERT", UncertaintyForm::standard_deviation},
    {"STDDEV", UncertaintyForm::standard_deviation},
    {"FLUX_ERR", UncertaintyForm::standard_deviation},
    {"ERR_FLUX", UncertaintyForm::standard_deviation},
    {"FLUX_ERROR", UncertaintyForm::standard_deviation},
    {"VAR", UncertaintyForm::variance},
    {"VARIANCE", UncertaintyForm::variance},
}};

std::optional<UncertaintyForm> uncertainty_form(std::string_view name) {
  for (const UncertaintyName& known : uncertainty_names) {
    if (same_name(known.name, name)) return known.form;
  }
  return std::nullopt;
}

// Values keep the form they were stored in: a variance stays a variance, and only the rounding to
// single precision happens here.
std::vector<float> singles(const Values& values, const FitsPlace& place) {
  std::vector<float> out(values.value.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    out[k] = values.null[k] != 0 ? NAN : single(values.value[k], place, "uncertainty", k);
  }
  return out;
}

}  // namespace

// Without `hdu` the HDUs are searched from the primary on; with it, only that one is considered.
// Either way the HDU returned is left selected.
int select_spectrum(FitsFile& file, std::optional<int> hdu, const ColumnChoice& columns) {
  if (!hdu) return find_spectrum(file, columns);
  if (*hdu >= file.hdu_count()) {
    fail(FitsPlace{file.place().file}, "there is no HDU " + std::to_string(*hdu) +
                                           ": the file has " + std::to_string(file.hdu_count()) +
                                           " (HDU 0 to " + std::to_string(file.hdu_count() - 1) +
                                           ")");
  }
  file.select(*hdu);
  if (const auto why = why_no_spectrum(file, columns)) {
    fail(file.place(), "no spectrum: the HDU is " + *why +
                           flux_hint(file.kind() == HduKind::binary_table, columns));
  }
  return *hdu;
}

// The spectrum's HDU must be selected, and `count` must be its number of points. Finding no
// uncertainty is not a failure, but an error in reading the chosen one throws. Candidates passed
// over are listed in `not_used` unless it is null.
std::optional<Uncertainty> read_uncertainty(FitsFile& file, const ColumnChoice& columns,
                                            std::size_t count, std::vector<std::string>* not_used) {
  const int hdu = file.place().hdu;
  std::optional<Uncertainty> found;
  const auto skip = [&](const std::string& what, const std::string& why) {
    if (not_used != nullptr) not_used->push_back(what + " (" + why + ")");
  };
  if (file.kind() == HduKind::binary_table) {
    const std::vector<Column> list = file.columns();
    const Column* flux = find_column(list, flux_name(columns));
    for (const Column& column : list) {
      const auto form = uncertainty_form(column.name);
      if (!form) continue;
      const std::string what = "column " + column.name;
      // The first usable column wins. Later ones are reported as another uncertainty, even if
      // their type or shape would have ruled them out.
      if (found) {
        skip(what, "another uncertainty; " + found->source + " is used");
      } else if (!column.numeric()) {
        skip(what, "it does not hold numbers");
      } else if (flux == nullptr || column.repeat != flux->repeat) {
        skip(what, "not of the flux column's shape");
      } else {
        // With the flux column's repeat this column has as many values as the flux, so `count` of
        // them can be asked for.
        found = Uncertainty{
            *form, singles(file.read_column(column, static_cast<long long>(count)), file.place()),
            what};
      }
    }
    return found;
  }
  // An image: another image extension of the same length, named as an uncertainty.
  for (int other = 0; other < file.hdu_count(); ++other) {
    if (other == hdu) continue;
    file.select(other);
    // This points into the keywords of the HDU just selected, so it is used only before the next
    // select.
    const Keyword* name = file.keywords().find("EXTNAME");
    const auto form = name != nullptr ? uncertainty_form(name->text()) : std::nullopt;
    if (!form) continue;
    const std::string what = "HDU " + std::to_string(other) + " (EXTNAME = '" + name->text() + "')";
    // The order of the tests below matters: why_not_image rules out an image without axes before
    // front() is called on them.
    if (found) {
      skip(what, "another uncertainty; " + found->source + " is used");
    } else if (file.kind() != HduKind::image || why_not_image(file.image_axes()) ||
               file.image_axes().front() != static_cast<long long>(count)) {
      skip(what,
           "not a one-dimensional image of the spectrum's " + std::to_string(count) + " pixels");
    } else {
      found = Uncertainty{
          *form, singles(file.read_image(static_cast<long long>(count)), file.place()), what};
    }
  }
  // Without this, the caller's next calls on `file` would be about the last HDU looked at and not
  // the spectrum's.
  file.select(hdu);
  return found;
}

// `file` must still be on the spectrum's HDU. A table whose flux column has no unit gets its own
// header's BUNIT, then the primary's. For an image the first step repeats what image_points read,
// so only `primary`, which may be null, can add a unit.
void inherit_flux_unit(HduPoints& points, const FitsFile& file, const Keywords* primary) {
  if (!points.flux_unit.empty()) return;
  points.flux_unit = text_of(file.keywords(), "BUNIT");
  if (points.flux_unit.empty() && primary != nullptr) points.flux_unit = text_of(*primary, "BUNIT");
}

// Judges by kind, axes and the flux column's name alone. An empty result does not promise that
// reading succeeds: a table without a wavelength column is still chosen, and table_points then
// fails with a list of its columns.
std::optional<std::string> why_no_spectrum(const FitsFile& file, const ColumnChoice& columns) {
  switch (file.kind()) {
    case HduKind::image: {
      if (auto why = why_not_image(file.image_axes())) return why;
      // In a search this passes over the images, so that naming a column leads on to a table
      // further into the file.
      if (columns.named())
        return std::string("an image, and the column options name a table's columns");
      return std::nullopt;
    }
    case HduKind::ascii_table:
      return std::string("an ASCII table (only binary tables are read)");
    case HduKind::binary_table: {
      const std::vector<Column> list = file.columns();
      if (find_column(list, flux_name(columns)) == nullptr) {
        return "a table without a column " + flux_name(columns) + " (" + column_list(list) + ")";
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Anything that is not an image goes to table_points, so the HDU should have passed
// why_no_spectrum, which turns ASCII tables away.
HduPoints scan_hdu_points(const FitsFile& file, const ColumnChoice& columns,
                          const std::string& wave_unit, const PointParts& parts) {
  return file.kind() == HduKind::image ? image_points(file, wave_unit, parts)
                                       : table_points(file, columns, wave_unit, parts);
}

HduPoints read_hdu_points(const FitsFile& file, const ColumnChoice& columns,
                          const std::string& wave_unit) {
  std::vector<float> wave;
  std::vector<float> flux;
  PointParts parts;
  // The spans view buffers that last only for the call, so the values are copied. wants_flux stays
  // unset, which means every part arrives here and `wavelengths` is not called.
  parts.points = [&](std::span<const float> wave_part, std::span<const float> flux_part) {
    wave.insert(wave.end(), wave_part.begin(), wave_part.end());
    flux.insert(flux.end(), flux_part.begin(), flux_part.end());
  };
  HduPoints points = scan_hdu_points(file, columns, wave_unit, parts);
  points.wave = std::move(wave);
  points.flux = std::move(flux);
  return points;
}

}  // namespace fluxcombiner::fits
