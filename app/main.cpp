#include "averaging/run.hpp"

// The tool takes no arguments: everything comes from the control file.
int main() {
  return fluxcombiner::run_fluxcombiner();
}
