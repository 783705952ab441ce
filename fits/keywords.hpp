#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {

// Whether two names are the same, the letters a to z compared without regard to case.
bool same_name(std::string_view a, std::string_view b);

// One valued keyword of a FITS header, as its card holds it.
struct Keyword {
  std::string name;   // upper case, as FITS requires
  std::string value;  // the value field, trimmed: 'text' with its quotes, 269.089, T, ...
  int hdu = 0;        // where it was found
  bool is_string() const { return !value.empty() && value.front() == '\''; }
  // A string's text: the quotes removed, doubled quotes made single, trailing blanks
  // removed (they are not significant in FITS); leading blanks are kept. Any other value
  // (a number, a logical) comes back as it is.
  std::string text() const;
};

// The valued keywords of one HDU, in the order of their cards. Commentary cards and
// keywords without a value are left out.
class Keywords {
 public:
  Keywords() = default;
  explicit Keywords(std::vector<Keyword> cards) : cards_(std::move(cards)) {}
  // The first card of that name, as CFITSIO finds it; nullptr when there is none.
  const Keyword* find(std::string_view name) const;

 private:
  std::vector<Keyword> cards_;
};

// The keywords of a spectrum's HDU and, behind them, those of the primary HDU, which
// holds the observation's keywords for a spectrum in an extension.
class KeywordChain {
 public:
  KeywordChain(const Keywords& own, const Keywords* primary) : own_(own), primary_(primary) {}
  const Keyword* find(std::string_view name) const;

 private:
  const Keywords& own_;
  const Keywords* primary_;
};

// A value field read as a number in extended precision, rounded once from its decimal
// text (the exponent letter may be E or D); nothing for any other value (a string, a
// logical, a complex value, an undefined one).
std::optional<long double> extended_number(std::string_view value);

// The number the keyword `name` holds, read as extended_number reads it; nothing when
// there is no such keyword. Fails at `place` ("NAME = VALUE is not a number") for a value
// that is not a number.
std::optional<long double> keyword_number(const Keywords& keywords, std::string_view name,
                                          const FitsPlace& place);

}  // namespace fluxcombiner::fits
