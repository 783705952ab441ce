#include "averaging/header_units.hpp"

namespace fluxcombiner {
namespace {

bool separates(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// The quoted text at `at` (an apostrophe or quotation mark), with its doubled delimiters
// made single; `at` is moved past it. False where the line ends inside it.
bool quoted_text(std::string_view line, std::size_t& at, std::string& text) {
  const char delimiter = line[at++];
  text.clear();
  while (at < line.size()) {
    const char c = line[at++];
    if (c != delimiter) {
      text += c;
    } else if (at < line.size() && line[at] == delimiter) {
      text += c;
      ++at;
    } else {
      return true;
    }
  }
  return false;
}

// `key`='unit' after a blank, or nothing for a unit that cannot be recorded.
void append_unit(std::string& out, std::string_view key, std::string_view unit) {
  if (unit.empty()) return;
  for (const char c : unit) {
    if (c < ' ' || c > '~') return;
  }
  if (!out.empty()) out += ' ';
  out.append(key).append("='");
  for (const char c : unit) {
    out += c;
    if (c == '\'') out += c;
  }
  out += '\'';
}

}  // namespace

AxisUnits units_in_header_line(std::string_view line) {
  AxisUnits units;
  std::size_t at = 0;
  std::string text;
  while (at < line.size()) {
    if (separates(line[at])) {
      ++at;
      continue;
    }
    if (line[at] == '\'' || line[at] == '"') {  // a quoted value: nothing in it is a key
      if (!quoted_text(line, at, text)) break;
      continue;
    }
    const std::size_t start = at;
    while (at < line.size() && !separates(line[at]) && line[at] != '=') ++at;
    const std::string_view key = line.substr(start, at - start);
    if (at + 1 < line.size() && line[at] == '=' && line[at + 1] == '\'' &&
        (key == "x-unit" || key == "y-unit")) {
      ++at;
      if (!quoted_text(line, at, text)) break;
      (key == "x-unit" ? units.x : units.y) = text;
      continue;
    }
    while (at < line.size() && !separates(line[at])) ++at;  // the rest of a bare value
  }
  return units;
}

std::string units_annotation(const AxisUnits& units) {
  std::string out;
  append_unit(out, "x-unit", units.x);
  append_unit(out, "y-unit", units.y);
  return out;
}

}  // namespace fluxcombiner
