#include "report/control_facts.hpp"

#include <string>
#include <string_view>

#include "report/display.hpp"
#include "report/same_file.hpp"

namespace fluxcombiner::report {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Where a bare `value` began at the start of `line` (the text of its line from where the
// read found it) and ended at a slash with more text after it on the line: the bare word
// as written (up to a blank or comma), else nothing.
std::string bare_word_cut_at_slash(std::string_view line, std::string_view value) {
  std::size_t p = 0;
  while (p < line.size() && is_blank(line[p])) ++p;
  // A repeat count "1*" may stand before the value.
  std::size_t q = p;
  while (q < line.size() && line[q] >= '0' && line[q] <= '9') ++q;
  if (q > p && q < line.size() && line[q] == '*') p = q + 1;
  if (p >= line.size() || line[p] == '\'' || line[p] == '"') return {};
  if (line.substr(p, value.size()) != value) return {};
  const std::size_t slash = p + value.size();
  if (slash >= line.size() || line[slash] != '/') return {};
  std::size_t rest = slash + 1;
  while (rest < line.size() && is_blank(line[rest])) ++rest;
  if (rest == line.size()) return {};  // a slash alone after the name only ends the read
  std::size_t end = slash;
  while (end < line.size() && !is_blank(line[end]) && line[end] != ',') ++end;
  return std::string(line.substr(p, end - p));
}

// The same name, or two names of one existing file in `directory`.
bool same_file(int directory, std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (a.find('\0') != std::string_view::npos || b.find('\0') != std::string_view::npos) {
    return false;
  }
  return same_existing_file(directory, std::string(a), std::string(b));
}

}  // namespace

std::vector<Warning> check_control_names(const RunSettings& settings,
                                         const ControlText& control_text, int directory) {
  std::vector<Warning> warnings;
  const struct {
    const char* role;
    const ControlText::Name& read;
  } names[] = {{"first", control_text.first},
               {"second", control_text.second},
               {"output", control_text.output}};
  for (const auto& [role, name] : names) {
    const std::string_view whole = name.text.trimmed();
    if (whole.size() > name_length) {
      warnings.push_back({"name-cut", std::string("the ") + role + " name is cut to " +
                                          std::to_string(name_length) +
                                          " characters: " + quoted(whole, 100) + " is used as " +
                                          quoted(FileName(whole).trimmed())});
    }
    if (name.line > 0) {
      const std::string word = bare_word_cut_at_slash(name.rest_of_line, whole);
      if (!word.empty()) {
        warnings.push_back({"name-ends-at-slash",
                            std::string("the bare ") + role + " name " + quoted(word) +
                                " on line " + std::to_string(name.line) +
                                " of the control file ends at its slash and reads as " +
                                quoted(whole) + "; a name with a slash goes between apostrophes"});
      }
    }
  }
  const std::string_view output = settings.output_name.trimmed();
  if (!output.empty()) {
    const struct {
      const char* what;
      std::string_view name;
      const char* code;
    } others[] = {{"the first input", settings.first_name.trimmed(), "output-replaces-input"},
                  {"the second input", settings.second_name.trimmed(), "output-replaces-input"},
                  {"the control file", control_file_name, "output-replaces-control"}};
    for (const auto& other : others) {
      if (!same_file(directory, output, other.name)) continue;
      warnings.push_back({other.code, "the output name " + quoted(output) + " names " + other.what +
                                          ": a run replaces it with the result"});
    }
  }
  return warnings;
}

std::vector<Warning> check_control_layout(const ControlText& control_text) {
  std::vector<Warning> warnings;
  const ControlText::Name& first = control_text.first;
  if (first.line > 0) {
    const std::string line = " on line " + std::to_string(first.line) + " of the control file";
    const std::string_view name = first.text.trimmed();
    switch (control_shape(name, first.rest_of_line)) {
      case ControlShape::comment_first:
        warnings.push_back(
            {"control-comment", "the first name " + quoted(name) + line +
                                    " begins with #, but a control file has no comment lines: the "
                                    "line gives the first input's name, and each value after it "
                                    "comes one line later than meant"});
        break;
      case ControlShape::one_line:
        warnings.push_back(
            {"control-one-line", "line " + std::to_string(first.line) +
                                     " of the control file holds all five values, but only the "
                                     "first is read from it: each value begins a line of its own, "
                                     "the rest of a line being a note"});
        break;
      case ControlShape::ordinary:
        break;
    }
  }
  const struct {
    const char* role;
    const ControlText::Weight& read;
  } weights[] = {{"first", control_text.first_weight}, {"second", control_text.second_weight}};
  for (const auto& [role, weight] : weights) {
    if (weight.line == 0) continue;
    const WeightLine judged = judge_weight_line(weight.rest_of_line);
    const std::string where = std::string("the ") + role + " weight on line " +
                              std::to_string(weight.line) + " of the control file";
    const std::string value(judged.value);
    const std::string after(judged.after);
    switch (judged.extra) {
      case WeightExtra::decimal_comma:
        warnings.push_back({"weight-decimal-comma",
                            where + " reads as " + value + ": in " + quoted(value + "," + after) +
                                " the comma ends the value (a decimal point: " + value + "." +
                                after + ")"});
        break;
      case WeightExtra::second_number:
        warnings.push_back({"weight-second-number",
                            where + " reads as " + value + ": the number " + quoted(after) +
                                " after it on the line is not read (each value begins a line "
                                "of its own)"});
        break;
      case WeightExtra::none:
        break;
    }
  }
  return warnings;
}

}  // namespace fluxcombiner::report
