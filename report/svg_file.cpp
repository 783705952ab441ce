#include "report/svg_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "report/display.hpp"
#include "report/same_file.hpp"
#include "report/svg_plot.hpp"

namespace fluxcombiner::report {
namespace {

// A name from the control file, which is relative to the run's directory, as seen from
// the current directory.
std::string in_directory(const std::string& directory, std::string_view name) {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return directory + "/" + std::string(name);
}

}  // namespace

void write_svg_file(const std::string& path, const DirectoryReport& report) {
  const RunSettings& s = *report.settings;
  const std::string_view names[] = {control_file_name, s.first_name.trimmed(),
                                    s.second_name.trimmed(), s.output_name.trimmed()};
  for (const std::string_view name : names) {
    if (name.empty() || name.find('\0') != std::string_view::npos) continue;
    if (same_existing_file(path, in_directory(report.directory, name))) {
      throw std::runtime_error(shown(path) + ": refusing to write the picture over " + shown(name) +
                               ", a file of the run in " + shown(report.directory));
    }
  }
  const std::string svg = svg_plot(report);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error(shown(path) + ": " + std::strerror(errno));
  const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    throw std::runtime_error(shown(path) + ": " + std::strerror(written ? errno : write_error));
  }
}

}  // namespace fluxcombiner::report
