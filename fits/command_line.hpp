#pragma once

namespace fluxcombiner::fits {

// Exit statuses of fluxcombiner-fits.
inline constexpr int status_written = 0;
inline constexpr int status_file_failure = 1;  // a file could not be read or written
inline constexpr int status_bad_command = 2;   // the command line is not one the program takes

// The program: `fluxcombiner-fits import IN.fits OUT.dat [options]`,
// `fluxcombiner-fits export IN.dat OUT.fits`, --help and --version. Diagnostics go to
// standard error as one line "fluxcombiner-fits: ...". Returns the exit status.
int run_fits_program(int argc, char** argv);

}  // namespace fluxcombiner::fits
