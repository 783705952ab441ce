#include "fits/header_scan.hpp"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace fluxcombiner::fits {
namespace {

constexpr long long block_size = 2880;
constexpr std::size_t card_size = 80;

// The integer value of a fixed-format card (columns 11 to 30), or nothing.
std::optional<long long> card_integer(std::string_view card) {
  if (card.size() < 30 || card.substr(8, 2) != "= ") return std::nullopt;
  std::string_view value = card.substr(10, 70);
  const std::size_t slash = value.find('/');
  value = value.substr(0, slash);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  long long number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
    return std::nullopt;
  }
  return number;
}

// The text of a card's value (columns 11 to 80 up to a comment), without the blanks
// around it.
std::string_view value_text(std::string_view card) {
  std::string_view value = card.substr(10, 70);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (!value.empty() && value.front() == '\'') {
    const std::size_t close = value.find('\'', 1);
    return close == std::string_view::npos ? value : value.substr(0, close + 1);
  }
  value = value.substr(0, value.find('/'));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

// Whether an extension's XTENSION value names a table, whose TFIELDS CFITSIO reads.
bool names_a_table(std::string_view value) {
  if (value.size() < 2 || value.front() != '\'') return false;
  value = value.substr(1, value.size() - 2);
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value == "TABLE" || value == "BINTABLE" || value == "A3DTABLE" || value == "3DTABLE";
}

// Whether TFIELDS's value, as CFITSIO reads a number (an integer, a real with E or D, a
// number between quotes), may be one it cannot read at all (left to CFITSIO to report), or
// else is a whole number of columns from 0 to 999, the most the FITS standard allows:
// CFITSIO allocates its column descriptions by this count before it reads any of them.
bool column_count_is_sound(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    value = value.substr(1, value.size() - 2);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  }
  std::string text(value);
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
  double number = 0;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), number);
  if (end != text.data() + text.size() || begin == end) return true;  // not a number
  if (ec != std::errc()) return false;                                // beyond a double
  return number >= 0 && number <= 999 && number == static_cast<int>(number);
}

bool keyword_is(std::string_view card, std::string_view name) {
  if (card.substr(0, name.size()) != name) return false;
  for (std::size_t k = name.size(); k < 8; ++k) {
    if (card[k] != ' ') return false;
  }
  return true;
}

// Whether a valued card's value is a string closed within the card, or another value of at
// most 68 characters. CFITSIO copies the text of a value that is not a string into buffers
// of 70 bytes (a column's name and unit) without a bound, and reads a string that is not
// closed as one.
bool value_is_sound(std::string_view card) {
  if (card.substr(8, 2) != "= ") return true;
  std::string_view value = card.substr(10);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (!value.empty() && value.front() == '\'') {
    for (std::size_t k = 1; k < value.size(); ++k) {
      if (value[k] != '\'') continue;
      if (k + 1 < value.size() && value[k + 1] == '\'') {
        ++k;
        continue;
      }
      return true;
    }
    return false;
  }
  value = value.substr(0, value.find('/'));
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value.size() <= 68;
}

}  // namespace

void check_header_bytes(const FitsPlace& place, long long size, const BlockReader& read) {
  std::array<char, block_size> block{};
  long long offset = 0;
  for (int hdu = 0; offset < size; ++hdu) {
    std::optional<long long> bitpix;
    std::optional<long long> naxis;
    std::array<long long, 1000> axes{};
    long long pcount = 0;
    long long gcount = 1;
    bool groups = false;
    bool table = false;
    std::optional<std::string> tfields;  // the value of TFIELDS
    bool ended = false;
    bool sizes_known = true;
    long long card_number = 0;
    while (!ended) {
      if (!read(offset, block.data())) return;
      offset += block_size;
      for (std::size_t at = 0; at < block.size() && !ended; at += card_size) {
        const std::string_view card(block.data() + at, card_size);
        ++card_number;
        if (card_number == 1 && !keyword_is(card, hdu == 0 ? "SIMPLE" : "XTENSION")) return;
        if (card_number == 1 && hdu > 0) table = names_a_table(value_text(card));
        for (char c : card) {
          const auto b = static_cast<unsigned char>(c);
          if (b < 32 || b > 126) {
            fail(FitsPlace{place.file, hdu},
                 "card " + std::to_string(card_number) +
                     " of the header holds a byte that a FITS header cannot hold (only ASCII 32 "
                     "to 126)");
          }
        }
        if (!value_is_sound(card)) {
          fail(FitsPlace{place.file, hdu},
               "card " + std::to_string(card_number) +
                   " of the header holds a value that a FITS header cannot hold (a string "
                   "without its closing quote, or a value of more than 68 characters)");
        }
        if (keyword_is(card, "END")) {
          ended = true;
        } else if (keyword_is(card, "BITPIX")) {
          bitpix = card_integer(card);
        } else if (keyword_is(card, "NAXIS")) {
          naxis = card_integer(card);
        } else if (card.substr(0, 5) == "NAXIS") {
          std::string_view digits = card.substr(5, 3);
          while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
          int axis = 0;
          const auto [end, ec] =
              std::from_chars(digits.data(), digits.data() + digits.size(), axis);
          const auto length = card_integer(card);
          if (ec == std::errc() && end == digits.data() + digits.size() && axis >= 1 &&
              axis <= 999 && length) {
            axes[static_cast<std::size_t>(axis)] = *length;
          } else {
            sizes_known = false;
          }
        } else if (keyword_is(card, "PCOUNT")) {
          const auto v = card_integer(card);
          if (v) pcount = *v;
          sizes_known = sizes_known && v.has_value();
        } else if (keyword_is(card, "GCOUNT")) {
          const auto v = card_integer(card);
          if (v) gcount = *v;
          sizes_known = sizes_known && v.has_value();
        } else if (keyword_is(card, "TFIELDS") && card.substr(8, 2) == "= ") {
          tfields = std::string(value_text(card));
        } else if (keyword_is(card, "GROUPS")) {
          groups = card.size() > 29 && card[29] == 'T';
        }
      }
    }
    if (table && tfields && !column_count_is_sound(*tfields)) {
      fail(FitsPlace{place.file, hdu}, "the header gives TFIELDS = " + *tfields +
                                           ", not a count of columns from 0 to 999, the most a "
                                           "FITS table holds");
    }
    if (!sizes_known || !bitpix || !naxis || *naxis < 0 || *naxis > 999) return;
    // The data: |BITPIX| / 8 * GCOUNT * (PCOUNT + NAXIS1 * ... * NAXISn), with NAXIS1
    // left out of a primary HDU of random groups.
    long long elements = *naxis == 0 ? 0 : 1;
    for (long long k = 1; k <= *naxis; ++k) {
      const long long length = axes[static_cast<std::size_t>(k)];
      if (k == 1 && groups && hdu == 0 && length == 0) continue;
      if (length < 0 || __builtin_mul_overflow(elements, length, &elements)) return;
    }
    long long bytes = 0;
    const long long width = (*bitpix < 0 ? -*bitpix : *bitpix) / 8;
    if (pcount < 0 || gcount < 0 || __builtin_add_overflow(elements, pcount, &elements) ||
        __builtin_mul_overflow(elements, gcount, &elements) ||
        __builtin_mul_overflow(elements, width, &bytes) ||
        __builtin_add_overflow(bytes, block_size - 1, &bytes)) {
      return;
    }
    bytes -= bytes % block_size;
    if (__builtin_add_overflow(offset, bytes, &offset)) return;
  }
}

}  // namespace fluxcombiner::fits
