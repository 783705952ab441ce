// fluxcombiner-report: what a run of fluxcombiner in each working directory would do, in
// words, as JSON Lines, one summary line a directory, or as a picture.

#include <getopt.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "record_io/replacement_file.hpp"
#include "report/display.hpp"
#include "report/examine.hpp"
#include "report/json_report.hpp"
#include "report/plot_units.hpp"
#include "report/summary_report.hpp"
#include "report/svg_file.hpp"
#include "report/text_report.hpp"
#include "report/warnings_header.hpp"

namespace {

using namespace fluxcombiner::report;
namespace cli = fluxcombiner::cli;

constexpr const char* program = "fluxcombiner-report";
constexpr int all_examined = cli::status_success;
constexpr int some_failed = cli::status_failure;

constexpr const char* usage_text =
    "usage: fluxcombiner-report [--json | --summary] [--svg FILE [--x-label TEXT]\n"
    "                           [--y-label TEXT]] [--strict] [DIR...]\n";

constexpr const char* help_text =
    "Examines each working directory DIR (default: the current one) as a run of\n"
    "fluxcombiner there would see it and reports what the run would do. Nothing is\n"
    "written or created but the file --svg names.\n"
    "\n"
    "  --json        one JSON object per directory, one a line (keys: see the manual page)\n"
    "  --summary     one line per directory: directory, state, merged, zero-filled,\n"
    "                warnings, separated by tabs\n"
    "  --svg FILE    also draw the spectra and the result of the one DIR into FILE (SVG)\n"
    "  --x-label TEXT, --y-label TEXT\n"
    "                the names of the picture's axes (default: abscissa, ordinate),\n"
    "                followed by the units where the inputs record them\n"
    "  --strict      a warning counts as a failure\n"
    "  -h, --help    show this help and end\n"
    "  --version     show the version and end\n"
    "\n"
    "States: up-to-date, different, missing (the result file), unreadable, failed.\n"
    "Exit status: 0 every directory was examined; 1 some directory could not be (its\n"
    "diagnostic on standard error), or with --strict warned; 2 a bad command line.\n";

enum class Form { text, json, summary };

struct Options {
  Form form = Form::text;
  const char* svg = nullptr;
  PlotOptions plot;
  bool labels_given = false;
  bool strict = false;
  std::vector<std::string> directories;
};

constexpr cli::Program this_program = {program, FLUXCOMBINER_VERSION, "", usage_text, help_text};

[[noreturn]] void bad_usage(const std::string& message) {
  std::exit(cli::refuse_command_line(this_program, message));
}

Options parse(int argc, char** argv) {
  enum { json = 256, summary, svg, x_label, y_label, strict, help, version };
  static const option long_options[] = {{"json", no_argument, nullptr, json},
                                        {"summary", no_argument, nullptr, summary},
                                        {"svg", required_argument, nullptr, svg},
                                        {"x-label", required_argument, nullptr, x_label},
                                        {"y-label", required_argument, nullptr, y_label},
                                        {"strict", no_argument, nullptr, strict},
                                        {"help", no_argument, nullptr, help},
                                        {"version", no_argument, nullptr, version},
                                        {nullptr, 0, nullptr, 0}};
  Options options;
  bool json_given = false;
  bool summary_given = false;
  opterr = 0;  // the diagnostics below are in the tool's own style
  for (;;) {
    const int c = getopt_long(argc, argv, ":h", long_options, nullptr);
    if (c == -1) break;
    switch (c) {
      case json:
        json_given = true;
        options.form = Form::json;
        break;
      case summary:
        summary_given = true;
        options.form = Form::summary;
        break;
      case svg:
        options.svg = optarg;
        break;
      case x_label:
      case y_label:
        (c == x_label ? options.plot.x_label : options.plot.y_label) = optarg;
        options.labels_given = true;
        break;
      case strict:
        options.strict = true;
        break;
      case 'h':
      case help:
        std::exit(cli::print_help(this_program));
      case version:
        std::exit(cli::print_version(this_program));
      case ':':
        bad_usage(std::string("option ") + argv[optind - 1] + " needs an argument");
      default:
        bad_usage("unknown option " + quoted(argv[optind - 1]));
    }
  }
  if (json_given && summary_given) bad_usage("--json and --summary exclude each other");
  if (options.labels_given && options.svg == nullptr) {
    bad_usage("--x-label and --y-label name the axes of the picture, which only --svg draws");
  }
  for (int k = optind; k < argc; ++k) options.directories.emplace_back(argv[k]);
  if (options.directories.empty()) options.directories.emplace_back(".");
  if (options.svg != nullptr && options.directories.size() != 1) {
    bad_usage("--svg draws one directory; " + std::to_string(options.directories.size()) +
              " were given");
  }
  return options;
}

void put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  // A closed pipe on standard output and a file-size limit on the picture are reported,
  // not a silent end by SIGPIPE or SIGXFSZ (which would leave the picture's new file).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Any other signal that ends the program while it writes the picture removes the new
  // file first, leaving an earlier picture as it was.
  fluxcombiner::ReplacementFile::remove_partials_on_ending_signals();
  int status = all_examined;
  try {
    bool first = true;
    for (const std::string& directory : options.directories) {
      DirectoryReport report = examine_directory(directory);
      // Headers that end early; the units the inputs record, for the picture's axes and a
      // warning where they differ.
      InputUnits units;
      if (report.examined()) {
        add_header_warnings(report);
        units = input_units(report);
        add_unit_warnings(units, report.warnings);
      }
      if (report.failure) {
        std::fprintf(stderr, "%s: %s: %s\n", program, shown(directory).c_str(),
                     report.failure->c_str());
        status = some_failed;
      } else if (options.strict && !report.warnings.empty()) {
        std::fprintf(stderr, "%s: %s: %s (--strict)\n", program, shown(directory).c_str(),
                     counted(report.warnings.size(), "warning").c_str());
        status = some_failed;
      }
      switch (options.form) {
        case Form::text:
          if (!first) put("\n");
          put(text_report(report));
          break;
        case Form::json:
          put(json_report(report) + "\n");
          break;
        case Form::summary:
          put(summary_line(report));
          break;
      }
      first = false;
      std::fflush(stdout);
      if (options.svg != nullptr && report.examined()) {
        PlotOptions plot = options.plot;
        plot.x_label = axis_label(plot.x_label, units.first.x, units.second.x);
        plot.y_label = axis_label(plot.y_label, units.first.y, units.second.y);
        write_svg_file(options.svg, report, plot);
      }
    }
  } catch (const std::exception& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", program, failure.what());
    return some_failed;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(errno));
    return some_failed;
  }
  return status;
}
