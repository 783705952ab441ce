/*
 * Turns FITS keywords into the header values of a spectrum file, and those values back into FITS
 * cards. On import, header_from_keywords takes the FC keywords first and falls back on the
 * standard ones, passing dates through compact_date and numbers through value_of, which tries a
 * plain real before a sexagesimal angle. On export, cards_from_header checks all the texts before
 * it builds a card, then formats values with fits_string and fits_real; card_image lays one such
 * card out in 80 columns. Nothing is kept between calls, and bad input ends in fail with the place
 * and the reason.
 */
#include "fits/header_mapping.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "record_io/free_scan.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::fits {
namespace {

// An empty text is refused, so a true result also means that there is at least one digit.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads two characters of each argument unchecked, so callers test all_digits and the lengths
// first. The day is held to 1 to 31 whatever the month.
bool valid_month_day(std::string_view month, std::string_view day) {
  const int m = (month[0] - '0') * 10 + (month[1] - '0');
  const int d = (day[0] - '0') * 10 + (day[1] - '0');
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Removes blanks only; a tab or another white-space character stays and makes the later parsing
// refuse the text.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// A real read as the tool reads one; nothing when the whole text is not one.
std::optional<float> tool_real(std::string_view text, bool& too_large) {
  text = trim(text);
  float value = 0.0f;
  const ScanResult r = scan_real(text.data(), text.data() + text.size(), value);
  // Set on every call, before the refusal below, so that the caller can tell a number out of range
  // from text that is no number.
  too_large = r.ec == ScanError::real_too_large;
  // The scan has to reach the end of the text: a number with anything after it, such as "12 s", is
  // refused, and so is a blank value.
  if (r.ec != ScanError::none || r.ptr != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

[[noreturn]] void fail_value(const FitsPlace& place, const Keyword& card, std::string_view why) {
  // The keyword may come from another HDU than the spectrum's own, so the message names the HDU of
  // the card.
  FitsPlace where = place;
  where.hdu = card.hdu;
  MessageText reason;
  reason.append(card.name).append(" = ").append_escaped(card.value).append(" ").append(why);
  fail(where, reason);
}

// A header value from a keyword: a number, or a string holding a number or, for RA and
// DEC, a sexagesimal angle.
float value_of(const Keyword& card, const FitsPlace& place, long double sexagesimal_unit) {
  bool too_large = false;
  const std::string text = card.text();
  // The plain number comes first and is not scaled: an RA given as the string '17.5' stays 17.5,
  // while '17:30:00' is taken as hours and becomes 262.5.
  if (const auto value = tool_real(text, too_large)) return *value;
  if (too_large) fail_value(place, card, "is too large for a single-precision real");
  // A unit of 0 marks a value that is not an angle, so a string with colons then fails below as
  // not a number.
  if (card.is_string() && sexagesimal_unit != 0) {
    if (const auto angle = sexagesimal(text)) {
      // The product is formed in long double and rounded to single precision only here.
      return static_cast<float>(*angle * sexagesimal_unit);
    }
    fail_value(place, card, "is neither a number nor a sexagesimal angle such as 12:34:56.7");
  }
  fail_value(place, card, "is not a number");
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  // Without a slash the whole path is the name; a path that ends in a slash gives an empty one.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string fits_string(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    // FITS writes a quote inside a string as two, so the text 5' becomes '5'''. A single one would
    // end the string early.
    if (c == '\'') out += c;
  }
  out += '\'';
  return out;
}

// A single-precision real as a FITS value: the tool's shortest text, with a decimal
// point so that it reads as a real; a string for the values FITS cannot hold.
std::string fits_real(float value) {
  std::string text = real_text(value);
  if (!std::isfinite(value)) return fits_string(text);
  if (text.find('.') != std::string::npos) return text;
  // Without an exponent find returns npos, and min turns that into the text's length, so the point
  // goes at the end: 5 becomes "5." and 1E10 becomes "1.E10".
  const std::size_t exponent = std::min(text.find('E'), text.size());
  return text.substr(0, exponent) + '.' + text.substr(exponent);
}

void check_text(std::string_view text, std::string_view what, const FitsPlace& place) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Control characters, DEL and every byte of a non-ASCII UTF-8 character fall outside this
    // range.
    if (b < 0x20 || b > 0x7E) {
      MessageText reason;
      reason.append("the header's ")
          .append(what)
          .append(" ")
          .append_quoted(text)
          .append(" holds a character that a FITS header cannot hold (only ASCII 32 to 126)");
      fail(place, reason);
    }
  }
}

}  // namespace

std::string real_text(float value) {
  char text[real_room];
  // The string is built from the length that format_real returns, so the buffer needs no
  // terminating zero.
  return std::string(text, format_real(value, text));
}

std::optional<std::string> compact_date(std::string_view date) {
  date = trim(date);
  // YYYY-MM-DD, alone or followed by Thh:mm:ss[.s]
  if (date.size() >= 10 && date[4] == '-' && date[7] == '-' &&
      (date.size() == 10 || date[10] == 'T')) {
    const auto year = date.substr(0, 4);
    const auto month = date.substr(5, 2);
    const auto day = date.substr(8, 2);
    if (all_digits(year) && all_digits(month) && all_digits(day) && valid_month_day(month, day)) {
      return std::string(year) + std::string(month) + std::string(day);
    }
    // A text laid out in this form but with a wrong digit, month or day gives nothing;
    // header_from_keywords then keeps the text as it stands.
    return std::nullopt;
  }
  // DD/MM/YY, the form before 2000, for the years 1900 to 1999
  if (date.size() == 8 && date[2] == '/' && date[5] == '/') {
    const auto day = date.substr(0, 2);
    const auto month = date.substr(3, 2);
    const auto year = date.substr(6, 2);
    if (all_digits(year) && all_digits(month) && all_digits(day) && valid_month_day(month, day)) {
      return "19" + std::string(year) + std::string(month) + std::string(day);
    }
  }
  return std::nullopt;
}

std::optional<long double> sexagesimal(std::string_view text) {
  text = trim(text);
  // The sign is kept apart from the fields because a first field of zero would lose it:
  // "-00:30:00" has to give -0.5.
  long double sign = 1;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') sign = -1;
    text.remove_prefix(1);
  }
  std::array<std::string_view, 3> fields{};
  std::size_t count = 0;
  while (!text.empty()) {
    // A fourth field makes the whole text invalid.
    if (count == fields.size()) return std::nullopt;
    std::size_t end = 0;
    while (end < text.size() && text[end] != ':' && text[end] != ' ') ++end;
    // Two colons in a row, or a blank next to a colon, store an empty field here, which the loop
    // below refuses.
    fields[count++] = text.substr(0, end);
    text.remove_prefix(end);
    if (!text.empty() && text.front() == ':') {
      text.remove_prefix(1);
      // A colon promises another field, so "12:34:" is refused; blanks at the end were already
      // trimmed.
      if (text.empty()) return std::nullopt;
    } else {
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
  }
  // A single number is not sexagesimal; value_of has tried that reading before.
  if (count < 2) return std::nullopt;
  long double total = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::string_view field = fields[k];
    const bool last = k + 1 == count;
    // Only the last field may have a fraction; minutes and seconds are below 60.
    if (field.empty() || (!last && !all_digits(field))) return std::nullopt;
    // Only digits and points get through, since from_chars would also accept a minus sign, "inf"
    // or "nan".
    for (char c : field) {
      if ((c < '0' || c > '9') && c != '.') return std::nullopt;
    }
    long double number = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), number,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
    // The first field has no upper limit here, neither 24 hours nor 90 degrees.
    if (k > 0 && number >= 60) return std::nullopt;
    // Counts in the smallest unit given and divides at the end, so whole fields add up without
    // rounding. "12:34:56.7" gives 12, 754, then 45296.7, and two divisions by 60 give about
    // 12.58242.
    total = total * 60 + number;
  }
  for (std::size_t k = 1; k < count; ++k) total /= 60;
  return sign * total;
}

SpectrumHeader header_from_keywords(const KeywordChain& keywords, const FitsPlace& place,
                                    const std::optional<std::string>& note) {
  SpectrumHeader header;
  // An FCTEXT1 that is present wins even when blank. cards_from_header writes it in every case, so
  // a blank text survives export and import.
  if (const Keyword* card = keywords.find("FCTEXT1")) {
    header.head_text1.assign(card->text());
  } else if (const Keyword* object = keywords.find("OBJECT")) {
    header.head_text1.assign(object->text());
  }
  if (const Keyword* card = keywords.find("FCTEXT2")) {
    header.head_text2.assign(card->text());
  } else if (const Keyword* date = keywords.find("DATE-OBS")) {
    const std::string text = date->text();
    header.head_text2.assign(compact_date(text).value_or(text));
  }

  // The references point into `header`, so filling a slot fills the result directly.
  struct Slot {
    FixedText<3>& tag;
    float& value;
    const char* own_tag;
    const char* own_value;
    const char* tag_text;
    std::array<const char*, 2> standard;
    long double sexagesimal_unit;  // degrees per sexagesimal unit; 0: not an angle
  };
  // RA strings are in hours, hence 15 degrees per unit; DEC strings are in degrees already.
  const std::array<Slot, 3> slots{{
      {header.head_tag1, header.head_value1, "FCTAG1", "FCVALUE1", "RA", {"RA", nullptr}, 15},
      {header.head_tag2, header.head_value2, "FCTAG2", "FCVALUE2", "DEC", {"DEC", nullptr}, 1},
      {header.head_tag3,
       header.head_value3,
       "FCTAG3",
       "FCVALUE3",
       "EXP",
       {"EXPTIME", "EXPOSURE"},
       0},
  }};
  for (const Slot& slot : slots) {
    const Keyword* own_tag = keywords.find(slot.own_tag);
    const Keyword* own_value = keywords.find(slot.own_value);
    // Either FC keyword alone rules out the standard ones, so a tag is not paired with a value
    // from another source. The missing half keeps its default.
    if (own_tag != nullptr || own_value != nullptr) {
      if (own_tag != nullptr) slot.tag.assign(own_tag->text());
      if (own_value != nullptr) slot.value = value_of(*own_value, place, 0);
      continue;
    }
    for (const char* name : slot.standard) {
      if (name == nullptr) continue;
      if (const Keyword* card = keywords.find(name)) {
        slot.tag.assign(slot.tag_text);
        slot.value = value_of(*card, place, slot.sexagesimal_unit);
        // The first name found wins: with both EXPTIME and EXPOSURE present, EXPOSURE is not read.
        break;
      }
    }
  }

  if (note) {
    header.head_note.assign(*note);
  } else if (const Keyword* card = keywords.find("FCNOTE")) {
    header.head_note.assign(card->text());
  } else {
    header.head_note.assign(base_name(place.file) + "[" + std::to_string(place.hdu) + "]");
  }
  return header;
}

std::vector<HeaderCard> cards_from_header(const SpectrumHeader& header, const FitsPlace& place,
                                          bool four_digits) {
  const std::string text1(header.head_text1.trimmed());
  const std::string text2(header.head_text2.trimmed());
  const std::string note(header.head_note.trimmed());
  // All texts are checked before any card is built, so a bad character fails the call before there
  // is a partial result.
  check_text(text1, "first text", place);
  check_text(text2, "second text", place);
  check_text(header.head_tag1.trimmed(), "first tag", place);
  check_text(header.head_tag2.trimmed(), "second tag", place);
  check_text(header.head_tag3.trimmed(), "third tag", place);
  check_text(note, "note", place);

  std::vector<HeaderCard> cards;
  // Without its trailing blanks, a blank text is empty.
  if (!text1.empty()) cards.push_back({"OBJECT", fits_string(text1), "name of the object"});
  // The length and digit tests must precede valid_month_day, which indexes without checks.
  // "20260102" passes and is written as '2026-01-02'; other texts go into FCTEXT2 alone.
  if (text2.size() == 8 && all_digits(text2) &&
      valid_month_day(std::string_view(text2).substr(4, 2), std::string_view(text2).substr(6, 2))) {
    cards.push_back(
        {"DATE-OBS",
         fits_string(text2.substr(0, 4) + "-" + text2.substr(4, 2) + "-" + text2.substr(6, 2)),
         "date of the observation"});
  }
  const std::array<std::pair<const FixedText<3>*, float>, 3> pairs{{
      {&header.head_tag1, header.head_value1},
      {&header.head_tag2, header.head_value2},
      {&header.head_tag3, header.head_value3},
  }};
  const std::array<std::array<const char*, 3>, 3> standard{{
      {"RA", "RA", "right ascension"},
      {"DEC", "DEC", "declination"},
      {"EXP", "EXPTIME", "exposure time"},
  }};
  for (const auto& [tag, keyword, comment] : standard) {
    if (four_digits) break;
    for (const auto& [own_tag, value] : pairs) {
      if (same_name(trim(own_tag->trimmed()), tag)) {
        if (std::isfinite(value)) cards.push_back({keyword, fits_real(value), comment});
        // The first pair with the tag settles it, even when its value is not finite and no card is
        // written; a later pair with the same tag is not used instead.
        break;
      }
    }
  }
  // The FC cards are written even when blank or zero, because import prefers them to the standard
  // keywords and so gets back the header's own values.
  cards.push_back({"FCTEXT1", fits_string(text1), "spectrum file: first text"});
  cards.push_back({"FCTEXT2", fits_string(text2), "spectrum file: second text"});
  cards.push_back({"FCTAG1", fits_string(header.head_tag1.trimmed()), "spectrum file: first tag"});
  const char* digits = four_digits ? ", 4 digits" : "";
  cards.push_back({"FCVALUE1", fits_real(header.head_value1),
                   std::string("spectrum file: first value") + digits});
  cards.push_back({"FCTAG2", fits_string(header.head_tag2.trimmed()), "spectrum file: second tag"});
  cards.push_back({"FCVALUE2", fits_real(header.head_value2),
                   std::string("spectrum file: second value") + digits});
  cards.push_back({"FCTAG3", fits_string(header.head_tag3.trimmed()), "spectrum file: third tag"});
  cards.push_back({"FCVALUE3", fits_real(header.head_value3),
                   std::string("spectrum file: third value") + digits});
  cards.push_back({"FCNOTE", fits_string(note), "spectrum file: note"});
  if (four_digits) {
    cards.push_back({"FCRESULT", "T", "a result of fluxcombiner: values to 4 digits"});
  }
  return cards;
}

std::string card_image(const HeaderCard& card) {
  std::string image = card.name;
  // Pads the name to columns 1 to 8; a longer name would be cut. The value then starts in column
  // 11.
  image.resize(8, ' ');
  image += "= ";
  if (!card.value.empty() && card.value.front() == '\'') {
    std::string value = card.value;
    // Strings are padded to 8 characters within their quotes, as is customary.
    if (value.size() < 10) value.insert(value.size() - 1, 10 - value.size(), ' ');
    value.resize(std::max<std::size_t>(value.size(), 20), ' ');  // comments from column 32
    image += value;
  } else {
    image.append(card.value.size() < 20 ? 20 - card.value.size() : 0, ' ');
    image += card.value;
  }
  // The comment is left out unless at least one of its characters fits after the separator.
  if (!card.comment.empty() && image.size() + 3 < 80) image += " / " + card.comment;
  // Fills a short card with blanks and cuts off a comment that runs past column 80.
  image.resize(80, ' ');
  return image;
}

}  // namespace fluxcombiner::fits
