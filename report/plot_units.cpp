#include "report/plot_units.hpp"

#include "report/display.hpp"

namespace fluxcombiner::report {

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
