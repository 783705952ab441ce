#pragma once

// The ten header values of a spectrum file and the keywords of a FITS header.
//
// Import (first match wins):
//   text 1   FCTEXT1, else OBJECT                        (cut to 9 characters)
//   text 2   FCTEXT2, else the date of DATE-OBS as YYYYMMDD ("2026-01-02T03:04:05" and
//            "2026-01-02" give 20260102, the old "02/01/96" gives 19960102; any other
//            DATE-OBS as it is, cut to 9)
//   tag 1, value 1   FCTAG1 and FCVALUE1, else "RA" and RA
//   tag 2, value 2   FCTAG2 and FCVALUE2, else "DEC" and DEC
//   tag 3, value 3   FCTAG3 and FCVALUE3, else "EXP" and EXPTIME (or EXPOSURE)
//   note     the --note text, else FCNOTE, else "NAME[N]": the FITS file's name without
//            its directories and the HDU (cut to 19)
// A keyword the header lacks gives a blank text, or a blank tag and the value 0. RA and
// DEC given as strings may be sexagesimal ("17:56:21.3" hours for RA, "-21:57:22"
// degrees for DEC, fields separated by colons or blanks) and are converted to degrees;
// numbers are read as the tool reads a real (the decimal text rounded once). Keywords are
// looked up in the spectrum's HDU, then in the primary HDU.
//
// Export writes the FC keywords, which hold the ten values exactly, and the standard
// keywords that they map to: OBJECT from text 1 (when not blank), DATE-OBS = 'YYYY-MM-DD'
// where text 2 is a date as YYYYMMDD, and RA, DEC and EXPTIME from the values tagged RA,
// DEC and EXP (where finite). A value that is not finite is written as a string ('NaN',
// 'Infinity', '-Infinity', '-NaN'), as FITS has no such numbers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "averaging/spectrum_file.hpp"
#include "fits/fits_failure.hpp"
#include "fits/keywords.hpp"

namespace fluxcombiner::fits {

// The header of a spectrum imported from the HDU `place`, with `note` as its note when
// given. Fails, naming the keyword, for a value that is not a number where one belongs
// or is too large for single precision.
SpectrumHeader header_from_keywords(const KeywordChain& keywords, const FitsPlace& place,
                                    const std::optional<std::string>& note);

// DATE-OBS as YYYYMMDD, or nothing when it is not one of the two FITS date forms.
std::optional<std::string> compact_date(std::string_view date_obs);

// "hh:mm:ss.s" (or "dd:mm:ss", "hh mm ss", "hh:mm.m") as a number of hours or degrees,
// signed; nothing when the text is not of that form.
std::optional<long double> sexagesimal(std::string_view text);

// A single-precision real as the tool writes one: its shortest text.
std::string real_text(float value);

// One keyword to write: its value field as FITS writes it ('text' or a number).
struct HeaderCard {
  std::string name;
  std::string value;
  std::string comment;
};

// The keywords that hold `header` in a FITS file. Fails when a text holds a character
// that a FITS header cannot hold (only ASCII 32 to 126). With `four_digits` (a result's
// header, whose reals hold four significant digits), the reals go into FCVALUE1 to 3 alone,
// said to hold four digits, and not into RA, DEC and EXPTIME, which would claim them exact;
// FCRESULT = T marks the file as a result's.
std::vector<HeaderCard> cards_from_header(const SpectrumHeader& header, const FitsPlace& place,
                                          bool four_digits = false);

// The 80-column card: the name, "= ", a number right-justified to column 30 or a string
// from column 11, and " / " and the comment as far as they fit.
std::string card_image(const HeaderCard& card);

}  // namespace fluxcombiner::fits
