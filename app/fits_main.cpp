#include <csignal>

#include "fits/command_line.hpp"
#include "record_io/replacement_file.hpp"

// fluxcombiner-fits: spectra between FITS files and the tool's spectrum files.
int main(int argc, char** argv) {
  // A file-size limit is a failed write like any other, reported with its diagnostic and
  // leaving no partial file, rather than a silent end by SIGXFSZ.
  std::signal(SIGXFSZ, SIG_IGN);
  // A signal that ends the program while it writes its output removes the new file first,
  // leaving the file it was to replace as it was.
  fluxcombiner::ReplacementFile::remove_partials_on_ending_signals();
  return fluxcombiner::fits::run_fits_program(argc, argv);
}
