#include <csignal>

#include "fits/command_line.hpp"

// fluxcombiner-fits: spectra between FITS files and the tool's spectrum files.
int main(int argc, char** argv) {
  // A file-size limit is a failed write like any other, reported with its diagnostic and
  // leaving no partial file, rather than a silent end by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  return fluxcombiner::fits::run_fits_program(argc, argv);
}
