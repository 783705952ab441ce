#include "record_io/free_scan.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <system_error>

namespace fluxcombiner {
namespace {

constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

constexpr char lower(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Length of the case-insensitive match of `word` at [p, last), or 0.
std::size_t match_word(const char* p, const char* last, const char* word) noexcept {
  std::size_t n = 0;
  for (; word[n] != '\0'; ++n) {
    if (p + n == last || lower(p[n]) != word[n]) return 0;
  }
  return n;
}

// Significant digits kept when a real is rewritten for conversion. A single-precision
// rounding decision never needs more than about 112 of them; every digit dropped beyond
// this only matters as "some non-zero digit follows", which a final 1 preserves.
constexpr std::size_t kept_digits = 200;

struct Mantissa {
  const char* first;  // digits with at most one decimal point
  const char* last;
  bool negative;
  long long exponent;  // the exponent after E or D, saturated far beyond any float range
};

// Converts by rewriting the value as [-]0.DDDD...e<E>, which std::from_chars reads. This
// takes any length of digits, a D exponent and a plus sign, and tells overflow from
// underflow by the decimal exponent E.
ScanError convert_canonical(const Mantissa& m, float& value) noexcept {
  char text[kept_digits + 32];
  std::size_t n = 0;
  if (m.negative) text[n++] = '-';
  text[n++] = '0';
  text[n++] = '.';
  long long integral_digits = 0;
  long long leading_zeros = 0;
  bool before_point = true;
  bool started = false;
  std::size_t kept = 0;
  bool sticky = false;
  for (const char* p = m.first; p != m.last; ++p) {
    if (*p == '.') {
      before_point = false;
      continue;
    }
    if (before_point) ++integral_digits;
    if (!started) {
      if (*p == '0') {
        ++leading_zeros;
        continue;
      }
      started = true;
    }
    if (kept < kept_digits) {
      text[n++] = *p;
      ++kept;
    } else if (*p != '0') {
      sticky = true;
    }
  }
  if (!started) {
    value = m.negative ? -0.0f : 0.0f;
    return ScanError::none;
  }
  if (sticky) text[n++] = '1';
  long long e = integral_digits - leading_zeros + m.exponent;
  constexpr long long e_limit = 99999;  // far outside the range where a float is not 0 or inf
  if (e > e_limit) e = e_limit;
  if (e < -e_limit) e = -e_limit;
  text[n++] = 'e';
  const auto er = std::to_chars(text + n, text + sizeof text, e);
  n = static_cast<std::size_t>(er.ptr - text);

  float v = 0.0f;
  const auto r = std::from_chars(text, text + n, v);
  if (r.ec == std::errc::result_out_of_range) {
    // The value is 0.D... x 10^e: e > 0 means at least 1, so the range was exceeded
    // above; otherwise it is below half the smallest subnormal and rounds to zero.
    if (e > 0) return ScanError::real_too_large;
    v = m.negative ? -0.0f : 0.0f;
  } else if (r.ec != std::errc{}) {
    return ScanError::not_real;
  }
  value = v;
  return ScanError::none;
}

}  // namespace

ScanResult scan_integer(const char* first, const char* last, std::int32_t& value) noexcept {
  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  long long magnitude = 0;
  constexpr long long limit = 1LL << 31;
  bool too_large = false;
  for (; p != last && is_digit(*p); ++p) {
    if (!too_large) {
      magnitude = magnitude * 10 + (*p - '0');
      if (magnitude > limit) too_large = true;
    }
  }
  if (p == digits) return {first, ScanError::not_integer};
  if (too_large || (!negative && magnitude == limit)) return {p, ScanError::integer_too_large};
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return {p, ScanError::none};
}

ScanResult scan_real(const char* first, const char* last, float& value) noexcept {
  // Most reals are plain decimals that std::from_chars reads whole: it takes exactly this
  // grammar when the text starts with a digit or a point, after an optional minus.
  if (first != last) {
    const char* start = first + (*first == '-');
    if (start != last && (is_digit(*start) || *start == '.')) {
      float v = 0.0f;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc{} && r.ptr == last) {
        value = v;
        return {last, ScanError::none};
      }
    }
  }

  const char* p = first;
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }

  if (p != last && (lower(*p) == 'i' || lower(*p) == 'n')) {
    std::size_t n = match_word(p, last, "infinity");
    if (n == 0) n = match_word(p, last, "inf");
    if (n != 0) {
      value = negative ? -std::numeric_limits<float>::infinity()
                       : std::numeric_limits<float>::infinity();
      return {p + n, ScanError::none};
    }
    n = match_word(p, last, "nan");
    if (n != 0) {
      value = std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0f : 1.0f);
      return {p + n, ScanError::none};
    }
    return {first, ScanError::not_real};
  }

  const char* mantissa = p;
  std::size_t digit_count = 0;
  for (; p != last && is_digit(*p); ++p) ++digit_count;
  if (p != last && *p == '.') {
    ++p;
    for (; p != last && is_digit(*p); ++p) ++digit_count;
  }
  if (digit_count == 0) return {first, ScanError::not_real};
  const char* mantissa_end = p;

  long long exponent = 0;
  if (p != last && (lower(*p) == 'e' || lower(*p) == 'd')) {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (q != last && (*q == '+' || *q == '-')) {
      exponent_negative = *q == '-';
      ++q;
    }
    const char* exponent_digits = q;
    for (; q != last && is_digit(*q); ++q) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*q - '0');
    }
    if (q != exponent_digits) {
      exponent = exponent_negative ? -exponent : exponent;
      p = q;
    } else {
      exponent = 0;  // a letter without digits is not part of the real
    }
  }

  const ScanError ec = convert_canonical({mantissa, mantissa_end, negative, exponent}, value);
  return {ec == ScanError::not_real ? first : p, ec};
}

}  // namespace fluxcombiner
