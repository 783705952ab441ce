// fluxcombiner-many: runs fluxcombiner in many working directories, on threads of this
// process or, through GNU parallel, on other hosts. See fluxcombiner-many(1).

#include "many/many.hpp"

int main(int argc, char** argv) {
  return fluxcombiner::many::run_many(argc, argv, FLUXCOMBINER_VERSION);
}
