#include "report/plot_units.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/display.hpp"

namespace fluxcombiner::report {
namespace {

constexpr std::size_t line_room = 4096;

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

std::string first_line_of(const std::string& directory, std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return {};
  const std::string path =
      name.front() == '/' ? std::string(name) : directory + "/" + std::string(name);
  // Without waiting on a FIFO, and only from a regular file, as the report reads inputs.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return {};
  std::string line;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[line_room];
    std::size_t filled = 0;
    while (filled < sizeof buffer) {
      const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
      if (std::string_view(buffer, filled).find('\n') != std::string_view::npos) break;
    }
    const std::string_view got(buffer, filled);
    line = std::string(got.substr(0, got.find('\n')));
  }
  ::close(fd);
  return line;
}

InputUnits input_units(const DirectoryReport& report) {
  InputUnits units;
  if (report.first) {
    units.first = units_in_header_line(first_line_of(report.directory, report.first->name));
  }
  if (report.second) {
    units.second = units_in_header_line(first_line_of(report.directory, report.second->name));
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
