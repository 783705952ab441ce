#include "report/plot_units.hpp"

#include "report/display.hpp"

namespace fluxcombiner::report {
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

InputUnits input_units(const DirectoryReport& report) {
  InputUnits units;
  if (report.first) {
    units.first = units_in_header_line(report.first->header_line);
  }
  if (report.second) {
    units.second = units_in_header_line(report.second->header_line);
  }
  return units;
}

std::string axis_label(const std::string& name, const std::string& first_unit,
                       const std::string& second_unit) {
  const std::string& unit = first_unit.empty() ? second_unit : first_unit;
  if (unit.empty()) return name;
  return name + " (" + unit + ")";
}

void add_unit_warnings(const InputUnits& units, std::vector<Warning>& warnings) {
  const struct {
    const char* what;
    const std::string& first;
    const std::string& second;
  } axes[] = {{"abscissae", units.first.x, units.second.x},
              {"ordinates", units.first.y, units.second.y}};
  for (const auto& axis : axes) {
    if (axis.first.empty() || axis.second.empty() || axis.first == axis.second) continue;
    warnings.push_back({"units-differ", std::string("the inputs' ") + axis.what +
                                            " are in different units, " + quoted(axis.first) +
                                            " and " + quoted(axis.second) +
                                            ": the run merges the numbers as they are"});
  }
}

}  // namespace fluxcombiner::report
