#pragma once

// A run as a value: plan_run does everything a run does but write its result (the
// settings, both inputs, the merge and the result's bytes in memory), write_run then
// replaces the result file. The tool is plan_run, write_run and the normal stop; programs
// that describe a run plan it without touching the disk and look at the plan.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "averaging/result_file.hpp"
#include "averaging/run_settings.hpp"
#include "averaging/spectrum_file.hpp"
#include "averaging/working_store.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {

// The stages of a run, in their order: how far a plan got.
enum class PlanStage {
  none,             // nothing done yet, or the control file failed
  settings,         // the control values read (and the input names echoed)
  first_spectrum,   // the first input read
  second_spectrum,  // the second input read
  complete,         // merged and the result's bytes formed: ready for write_run
};

// How a plan reads its directory.
struct PlanOptions {
  // A missing control file or input is created empty, as the tool does, or fails the
  // plan with the disk left as it was.
  Missing missing = Missing::create;
  // Which files are read: with FileKinds::regular_only a FIFO or device fails the plan
  // unread, without waiting, and write_run writes the result only over a regular file or
  // a name not yet taken (anything else fails it unopened).
  FileKinds kinds = FileKinds::any;
  // The two input names written on the table's standard output once the control file is
  // read, one record each, as the tool prints them.
  bool echo = true;
  // Filled with the names as the control file holds them, and with the inputs' header
  // records as the files hold them, where given.
  ControlText* control_text = nullptr;
  HeaderText* first_header_text = nullptr;
  HeaderText* second_header_text = nullptr;
};

// Everything a run holds: about 180 KiB, so a plan lives in static storage or on the
// heap. A plan is used by one thread at a time; separate plans share nothing.
class RunPlan {
 public:
  RunPlan() noexcept {}
  // For a plan in static storage only, which the loader hands over as zeros: its first
  // plan need not zero-fill the store again.
  struct InStaticStorage {};
  constexpr explicit RunPlan(InStaticStorage) noexcept : zeroed_(true) {}

  RunSettings settings;
  SpectrumHeader first_header;  // the header as it was after the first input was read
  SpectrumHeader header;        // the run's header: the second input's values
  std::int32_t first_count = 0;
  std::int32_t second_count = 0;
  PlanStage stage = PlanStage::none;
  // Where the control file's reading failed after its first name, the file's shape: what
  // the hint after the diagnostic words (control_hint); ordinary otherwise.
  ControlShape control_shape = ControlShape::ordinary;
  // The inputs' points and the merged result; positions the merge did not write hold
  // zeros. merged[i] is 1 where the merge wrote position i + 1.
  WorkingStore store;
  std::array<std::uint8_t, max_points> merged;

  // The result file's bytes, once the plan is complete.
  std::string_view result_bytes() const noexcept { return {result_, result_length_}; }
  // The header line of the result, without its line end.
  std::string_view result_header() const noexcept { return {result_, header_end_}; }

 private:
  friend void plan_run(ChannelTable&, RunPlan&, const PlanOptions&);
  friend void write_run(ChannelTable&, const RunPlan&);

  bool zeroed_ = false;               // the store and the flags hold zeros already
  FileKinds kinds_ = FileKinds::any;  // of the plan's options, for the result's write too
  std::size_t result_length_ = 0;
  std::size_t header_end_ = 0;
  char result_[result_capacity];
};

// Plans the run of the directory of `channels` into `plan`: zero-fills the working store,
// reads the control file (and echoes the input names), reads both inputs, merges them and
// forms the result's bytes, in that order, leaving plan.stage at complete. Nothing is
// written but the echo (and, with Missing::create, an empty file for a missing name).
// A failure releases the table's channels and throws IoFailure, plan.stage telling the
// last stage done and the plan holding what those stages found.
void plan_run(ChannelTable& channels, RunPlan& plan, const PlanOptions& options = {});

// Writes a complete plan's result: the file output_name in the directory of `channels` is
// replaced (by rename where it can be, as the writer does). A failure releases the table's
// channels and throws IoFailure; a file being replaced then stays as it was.
void write_run(ChannelTable& channels, const RunPlan& plan);

}  // namespace fluxcombiner
