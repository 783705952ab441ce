#include "averaging/control_layout.hpp"

#include <cstddef>

#include "record_io/free_scan.hpp"

namespace fluxcombiner {
namespace {

bool is_blank(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\r';
}

bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// The values of a free-form line one after another, as the reader separates them: by
// blanks and at most one comma; a slash ends the line's values, a repeat count "2*" is
// passed over, and a quoted value ends at its closing quote (a doubled quote stands
// inside it).
class Values {
 public:
  explicit Values(std::string_view line) noexcept : rest_(line) {}

  // The next value, or false at the end of the values. A null value (",,") is empty.
  bool next(std::string_view& value) noexcept {
    if (started_) skip_separator();
    started_ = true;
    while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
    if (rest_.empty() || rest_.front() == '/') return false;
    if (rest_.front() == ',') {  // a null value: the comma is the separator after it
      value = {};
      return true;
    }
    std::size_t p = 0;
    while (p < rest_.size() && is_digit(rest_[p])) ++p;
    if (p > 0 && p < rest_.size() && rest_[p] == '*') rest_.remove_prefix(p + 1);
    if (!rest_.empty() && (rest_.front() == '\'' || rest_.front() == '"')) {
      const char quote = rest_.front();
      std::size_t end = 1;
      while (end < rest_.size()) {
        if (rest_[end] == quote && (end + 1 == rest_.size() || rest_[end + 1] != quote)) break;
        end += rest_[end] == quote ? 2 : 1;
      }
      value = rest_.substr(1, end > 1 ? end - 1 : 0);
      rest_.remove_prefix(end < rest_.size() ? end + 1 : rest_.size());
      return true;
    }
    std::size_t end = 0;
    while (end < rest_.size() && !is_blank(rest_[end]) && rest_[end] != ',' && rest_[end] != '/') {
      ++end;
    }
    value = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }

  // What follows the last value given.
  std::string_view rest() const noexcept { return rest_; }

 private:
  // Blanks with at most one comma among them.
  void skip_separator() noexcept {
    while (!rest_.empty() && is_blank(rest_.front())) rest_.remove_prefix(1);
    if (!rest_.empty() && rest_.front() == ',') rest_.remove_prefix(1);
  }

  std::string_view rest_;
  bool started_ = false;
};

bool is_real(std::string_view text) noexcept {
  if (text.empty()) return false;
  float value = 0.0f;
  const ScanResult r = scan_real(text.data(), text.data() + text.size(), value);
  return r.ec == ScanError::none && r.ptr == text.data() + text.size();
}

// An optional sign and digits: what reads as a whole number before a comma.
bool is_whole_number(std::string_view text) noexcept {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

}  // namespace

WeightLine judge_weight_line(std::string_view line) noexcept {
  WeightLine judged;
  Values values(line);
  if (!values.next(judged.value) || judged.value.empty()) return judged;
  const std::string_view rest = values.rest();
  if (is_whole_number(judged.value) && rest.size() >= 2 && rest[0] == ',' && is_digit(rest[1])) {
    std::size_t end = 1;
    while (end < rest.size() && is_digit(rest[end])) ++end;
    judged.extra = WeightExtra::decimal_comma;
    judged.after = rest.substr(1, end - 1);
    return judged;
  }
  std::string_view next;
  if (values.next(next) && is_real(next)) {
    judged.extra = WeightExtra::second_number;
    judged.after = next;
  }
  return judged;
}

bool holds_all_control_values(std::string_view line) noexcept {
  Values values(line);
  std::string_view value;
  for (int k = 0; k < 5; ++k) {
    if (!values.next(value) || value.empty()) return false;
    if ((k == 1 || k == 3) && !is_real(value)) return false;
  }
  return true;
}

ControlShape control_shape(std::string_view first_name, std::string_view first_line) noexcept {
  if (!first_name.empty() && first_name.front() == '#') return ControlShape::comment_first;
  if (holds_all_control_values(first_line)) return ControlShape::one_line;
  return ControlShape::ordinary;
}

std::string_view control_hint(ControlShape shape) noexcept {
  switch (shape) {
    case ControlShape::comment_first:
      return "hint: the first name begins with #, but a control file has no comment lines: it "
             "holds five lines, each beginning with its value: the first input's name, its "
             "weight, the second input's name, its weight, the output name (a note may follow "
             "a value on its line)";
    case ControlShape::one_line:
      return "hint: the first line holds all five values, but only the first is read from it: "
             "a control file holds five lines, each beginning with its value: the first input's "
             "name, its weight, the second input's name, its weight, the output name (the rest "
             "of a line is a note)";
    case ControlShape::ordinary:
      break;
  }
  return {};
}

}  // namespace fluxcombiner
