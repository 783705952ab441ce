#pragma once

namespace fluxcombiner {

// The tool's whole run in the working directory: plan_run, write_run, then the normal
// stop, on one channel table and one plan in static storage. Returns the process exit
// status: 0, or failure_status after the diagnostic on standard error. For the process
// entry only: it is not reentrant (threads plan runs on tables and plans of their own).
int run_fluxcombiner() noexcept;

}  // namespace fluxcombiner
