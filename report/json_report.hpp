#pragma once

#include <string>

#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The report of one directory as one JSON object on one line (no line end). The keys are
// documented in the manual page, fluxcombiner-report(1), and stay as they are: new keys
// may be added, none is renamed or removed. Reals are JSON numbers that read back to the
// same single-precision value; NaN and the infinities, which JSON cannot hold, are the
// strings "NaN", "-NaN", "Infinity" and "-Infinity". A stage the examination did not reach
// is null. Bytes of names and texts that are not UTF-8 become U+FFFD.
std::string json_report(const DirectoryReport& report);

}  // namespace fluxcombiner::report
