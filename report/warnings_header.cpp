#include "report/warnings_header.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <memory>

#include <sys/stat.h>

#include "record_io/record_io.hpp"
#include "report/display.hpp"
#include "report/plot_units.hpp"

namespace fluxcombiner::report {
namespace {

constexpr std::size_t header_values = 10;

const char* const value_names[header_values] = {"the count", "text 1",  "text 2",  "tag 1",
                                                "value 1",   "tag 2",   "value 2", "tag 3",
                                                "value 3",   "the note"};

bool is_text(std::size_t position) {
  return position == 2 || position == 3 || position == 4 || position == 6 || position == 8 ||
         position == 10;
}

std::string ordinal(std::size_t n) {
  const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

// The value at `position` (1 to 10) as the run holds it.
std::string value_text(const SpectrumHeader& h, std::size_t position) {
  switch (position) {
    case 1:
      return std::to_string(h.point_count);
    case 2:
      return quoted(h.head_text1.trimmed());
    case 3:
      return quoted(h.head_text2.trimmed());
    case 4:
      return quoted(h.head_tag1.trimmed());
    case 5:
      return real_text(h.head_value1);
    case 6:
      return quoted(h.head_tag2.trimmed());
    case 7:
      return real_text(h.head_value2);
    case 8:
      return quoted(h.head_tag3.trimmed());
    case 9:
      return real_text(h.head_value3);
    default:
      return quoted(h.head_note.trimmed());
  }
}

}  // namespace

bool slash_ends_a_value(std::string_view line) {
  char quote = 0;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    if (quote != 0) {
      if (c == quote) {
        if (k + 1 < line.size() && line[k + 1] == quote) {
          ++k;  // a doubled delimiter stands for one
        } else {
          quote = 0;
        }
      }
      continue;
    }
    const bool starts_value = k == 0 || line[k - 1] == ' ' || line[k - 1] == '\t' ||
                              line[k - 1] == ',' || line[k - 1] == '\r';
    if ((c == '\'' || c == '"') && starts_value) {
      quote = c;
    } else if (c == '/') {
      return true;
    }
  }
  return false;
}

std::optional<Warning> header_end_warning(const SpectrumFacts& input, const char* role,
                                          std::size_t given, std::string_view first_line) {
  if (given >= header_values) return std::nullopt;
  const bool at_slash = slash_ends_a_value(first_line);
  std::string text =
      std::string("the header of the ") + role + " input " + quoted(input.name) + " ends ";
  if (given == 0) {
    text += at_slash ? "at a slash before its first value" : "before its first value";
  } else {
    text += at_slash ? "at a slash after its " : "after its ";
    text += ordinal(given) + " value, " + value_names[given - 1] + " " +
            value_text(input.header, given);
  }
  const bool note_alone = given + 1 == header_values;
  const bool first = std::string_view(role) == "first";
  text += ": ";
  text += note_alone ? std::string("the note is")
                     : std::string(value_names[given]) + " to the note are";
  text += " not read and ";
  if (first) {
    text += note_alone ? "stays blank" : "stay blank or zero";
  } else {
    text += note_alone ? "keeps the first input's" : "keep the first input's values";
    text += ", which the result header carries";
  }
  if (at_slash && given > 0 && is_text(given)) {
    text += "; a text holding a slash goes between apostrophes";
  }
  return Warning{"header-ends-at-slash", text};
}

void add_header_warnings(DirectoryReport& report) {
  const struct {
    const std::optional<SpectrumFacts>& facts;
    const char* role;
  } inputs[] = {{report.first, "first"}, {report.second, "second"}};
  for (const auto& input : inputs) {
    if (!input.facts) continue;
    if (auto w = header_end_warning(*input.facts, input.role, input.facts->header_values_given,
                                    input.facts->header_line)) {
      report.warnings.push_back(std::move(*w));
    }
  }
}

}  // namespace fluxcombiner::report
