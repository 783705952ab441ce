#pragma once

namespace fluxcombiner {

// The whole run: run start, spectrum input, merge and result output, then the normal
// stop. Returns the process exit status: 0, or failure_status after a diagnostic.
int run_fluxcombiner() noexcept;

}  // namespace fluxcombiner
