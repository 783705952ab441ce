#include "fits/command_line.hpp"

#include <fitsio.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fits/spectrum_export.hpp"
#include "fits/spectrum_import.hpp"
#include "record_io/free_scan.hpp"

#ifndef FLUXCOMBINER_VERSION
#define FLUXCOMBINER_VERSION "unknown"
#endif

namespace fluxcombiner::fits {
namespace {

constexpr std::string_view program = "fluxcombiner-fits";

constexpr std::string_view help_text =
    R"(Usage: fluxcombiner-fits import IN.fits OUT.dat [options]
       fluxcombiner-fits export IN.dat OUT.fits
       fluxcombiner-fits --help | --version

import writes the spectrum of a FITS file as a spectrum file that fluxcombiner
reads: from a one-dimensional image with a linear wavelength solution (CRVAL1,
CRPIX1, CDELT1 or CD1_1; log10 where DC-FLAG = 1), or from a binary table with a
wavelength column (WAVELENGTH, WAVE, LAMBDA, or LOGLAM as log10) and a flux
column (FLUX), one value per row or one row of arrays. Every value is rounded
once to single precision; at most 2068 points fit.
  --hdu N             read HDU N (0 is the primary HDU); default: the first HDU
                      that holds a spectrum
  --range LOW:HIGH    only the points whose wavelength lies from LOW to HIGH
                      (either may be left out: 4000: or :5000)
  --wave-column NAME  the table's wavelength column
  --flux-column NAME  the table's flux column
  --mask-column NAME  a column whose values other than 0 mark bad points: their
                      flux becomes NaN
  --log-wave          the wavelength column holds log10 of the wavelength
  --drop-nan          leave out the points whose wavelength or flux is NaN (NaN
                      pixels, null and masked values); by default they are kept
                      and written as NaN
  --note TEXT         the header's note; default: FCNOTE, or NAME[HDU]

export writes a spectrum file (an input or a result of fluxcombiner) as a FITS
binary table with float32 columns WAVELENGTH and FLUX and the header values as
keywords.

An existing output file is replaced; after a failure nothing is written.
Exit status: 0 written, 1 a file could not be read or written, 2 a bad command
line. See fluxcombiner-fits(1).
)";

class BadCommand {
 public:
  explicit BadCommand(std::string text) : text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

void diagnose(std::string_view message) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data());
}

std::string quoted(std::string_view text) {
  MessageText message;
  message.append_quoted(text);
  return std::string(message.view());
}

int parse_hdu(std::string_view text) {
  std::int32_t value = 0;
  const ScanResult r = scan_integer(text.data(), text.data() + text.size(), value);
  if (text.empty() || r.ec != ScanError::none || r.ptr != text.data() + text.size() ||
      text.front() == '+' || value < 0) {
    throw BadCommand("--hdu " + quoted(text) +
                     " is not an HDU number (0 for the primary HDU, 1 for the first extension)");
  }
  return value;
}

WavelengthRange parse_range(std::string_view text) {
  const auto colon = text.find(':');
  const auto bad = [&](std::string_view why) {
    return BadCommand("--range " + quoted(text) + " " + std::string(why));
  };
  if (colon == std::string_view::npos)
    throw bad("is not LOW:HIGH (such as 4000:5000, 4000: or :5000)");
  WavelengthRange range;
  const std::string_view sides[2] = {text.substr(0, colon), text.substr(colon + 1)};
  float* targets[2] = {&range.low, &range.high};
  for (int k = 0; k < 2; ++k) {
    const std::string_view side = sides[k];
    if (side.empty()) continue;
    float value = 0;
    const ScanResult r = scan_real(side.data(), side.data() + side.size(), value);
    if (r.ec != ScanError::none || r.ptr != side.data() + side.size() || std::isnan(value)) {
      throw bad("is not LOW:HIGH: " + quoted(side) + " is not a wavelength");
    }
    *targets[k] = value;
  }
  if (range.low > range.high) throw bad("is empty: LOW is above HIGH");
  return range;
}

std::string column_name(std::string_view option, std::string_view name) {
  if (name.empty()) throw BadCommand(std::string(option) + " needs a column name");
  return std::string(name);
}

// Standard output for --help and --version; a failure to write it is a file failure.
int print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    diagnose(std::string("cannot write standard output: ") + std::strerror(errno));
    return status_file_failure;
  }
  return status_written;
}

std::string version_text() {
  return std::string(program) + " " + FLUXCOMBINER_VERSION + " (CFITSIO " +
         std::to_string(CFITSIO_MAJOR) + "." + std::to_string(CFITSIO_MINOR) + "." +
         std::to_string(CFITSIO_MICRO) + ")\n";
}

struct Command {
  enum class Kind { help, version, import, export_ } kind = Kind::help;
  std::vector<std::string> files;
  ImportOptions options;
};

Command parse(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return {Command::Kind::help, {}, {}};
  }
  if (args.empty()) throw BadCommand("no command: import or export (see fluxcombiner-fits --help)");
  if (args.front() == "--version") {
    if (args.size() > 1) throw BadCommand("--version takes no arguments");
    return {Command::Kind::version, {}, {}};
  }
  Command command;
  if (args.front() == "import") {
    command.kind = Command::Kind::import;
  } else if (args.front() == "export") {
    command.kind = Command::Kind::export_;
  } else {
    throw BadCommand("unknown command " + quoted(args.front()) +
                     ": the commands are import and export (see fluxcombiner-fits --help)");
  }
  const std::string name(args.front());
  bool options_end = false;
  for (std::size_t k = 1; k < args.size(); ++k) {
    std::string_view arg = args[k];
    if (options_end || arg.size() < 2 || arg.substr(0, 1) != "-") {
      command.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string_view option = arg;
    std::optional<std::string_view> inline_value;
    if (const auto equals = arg.find('='); equals != std::string_view::npos) {
      option = arg.substr(0, equals);
      inline_value = arg.substr(equals + 1);
    }
    if (command.kind == Command::Kind::export_) {
      throw BadCommand("export takes no options: " + quoted(option));
    }
    ImportOptions& o = command.options;
    const auto value = [&]() -> std::string_view {
      if (inline_value) return *inline_value;
      if (k + 1 >= args.size()) throw BadCommand(std::string(option) + " needs a value");
      return args[++k];
    };
    const auto flag = [&]() {
      if (inline_value) throw BadCommand(std::string(option) + " takes no value");
    };
    if (option == "--hdu") {
      o.hdu = parse_hdu(value());
    } else if (option == "--range") {
      o.range = parse_range(value());
    } else if (option == "--wave-column") {
      o.columns.wave = column_name(option, value());
    } else if (option == "--flux-column") {
      o.columns.flux = column_name(option, value());
    } else if (option == "--mask-column") {
      o.columns.mask = column_name(option, value());
    } else if (option == "--log-wave") {
      flag();
      o.columns.log_wave = true;
    } else if (option == "--drop-nan") {
      flag();
      o.drop_nan = true;
    } else if (option == "--note") {
      o.note = std::string(value());
    } else {
      throw BadCommand(name + ": unknown option " + quoted(option) +
                       " (see fluxcombiner-fits --help)");
    }
  }
  if (command.files.size() != 2) {
    const char* files =
        command.kind == Command::Kind::import ? "IN.fits OUT.dat" : "IN.dat OUT.fits";
    throw BadCommand(name + " takes two file names, " + files + "; it was given " +
                     std::to_string(command.files.size()));
  }
  return command;
}

}  // namespace

int run_fits_program(int argc, char** argv) {
  Command command;
  try {
    command = parse(argc, argv);
  } catch (const BadCommand& bad) {
    diagnose(bad.text());
    return status_bad_command;
  }
  try {
    switch (command.kind) {
      case Command::Kind::help:
        return print(help_text);
      case Command::Kind::version:
        return print(version_text());
      case Command::Kind::import:
        import_spectrum(command.files[0], command.files[1], command.options);
        return status_written;
      case Command::Kind::export_:
        export_spectrum(command.files[0], command.files[1]);
        return status_written;
    }
  } catch (const IoFailure& failure) {
    diagnose(failure.message());
    return status_file_failure;
  } catch (const std::bad_alloc&) {
    diagnose("not enough memory");
    return status_file_failure;
  } catch (const std::length_error&) {
    diagnose("not enough memory");
    return status_file_failure;
  }
  return status_written;
}

}  // namespace fluxcombiner::fits
