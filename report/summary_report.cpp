#include "report/summary_report.hpp"

#include "report/display.hpp"

namespace fluxcombiner::report {

std::string summary_line(const DirectoryReport& report) {
  std::string line = shown(report.directory, no_cut);
  line += '\t';
  line += state_name(report);
  line += '\t';
  line += report.merge ? std::to_string(report.merge->merged) : "-";
  line += '\t';
  line += report.merge ? std::to_string(report.merge->zero_filled) : "-";
  line += '\t';
  line += std::to_string(report.warnings.size());
  line += '\n';
  return line;
}

}  // namespace fluxcombiner::report
