#include "fits/keywords.hpp"

#include <charconv>

namespace fluxcombiner::fits {

std::string Keyword::text() const {
  std::string out;
  if (!is_string()) return value;
  for (std::size_t k = 1; k < value.size(); ++k) {
    if (value[k] == '\'') {
      if (k + 1 < value.size() && value[k + 1] == '\'') {
        out += '\'';
        ++k;
        continue;
      }
      break;
    }
    out += value[k];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[k]) != upper(b[k])) return false;
  }
  return true;
}

const Keyword* Keywords::find(std::string_view name) const {
  for (const Keyword& card : cards_) {
    if (card.name == name) return &card;
  }
  return nullptr;
}

const Keyword* KeywordChain::find(std::string_view name) const {
  if (const Keyword* card = own_.find(name)) return card;
  return primary_ != nullptr ? primary_->find(name) : nullptr;
}

std::optional<long double> extended_number(std::string_view value) {
  std::string text(value);
  for (char& c : text) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') {  // from_chars takes no plus sign
    ++first;
    if (first != last && (*first == '+' || *first == '-')) return std::nullopt;
  }
  // Only a FITS number: digits, a point, an exponent (no "inf", "nan" or hexadecimal).
  for (const char* p = first; p != last; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'E' || c == 'e' || c == '-' || c == '+')) {
      return std::nullopt;
    }
  }
  long double number = 0;
  const auto [end, ec] = std::from_chars(first, last, number, std::chars_format::general);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return number;
}

std::optional<long double> keyword_number(const Keywords& keywords, std::string_view name,
                                          const FitsPlace& place) {
  const Keyword* card = keywords.find(name);
  if (card == nullptr) return std::nullopt;
  const auto number = extended_number(card->value);
  if (!number) fail(place, std::string(name) + " = " + card->value + " is not a number");
  return number;
}

}  // namespace fluxcombiner::fits
