#include "fits/command_line.hpp"

// fluxcombiner-fits: spectra between FITS files and the tool's spectrum files.
int main(int argc, char** argv) {
  return fluxcombiner::fits::run_fits_program(argc, argv);
}
