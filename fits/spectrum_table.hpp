#pragma once

// A FITS file holding a spectrum as a binary table: an empty primary HDU, then the table
// (EXTNAME SPECTRUM), one row per point, built in memory so that nothing reaches the disk
// before it is complete.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fits/fits_failure.hpp"

namespace fluxcombiner::fits {

// A single-precision column (TFORM 1E), its values written bit for bit; `unit` becomes
// TUNITn where it is not empty.
struct TableColumn {
  std::string name;
  std::string unit;
  std::span<const float> values;
};

// A 32-bit integer column (TFORM 1J), after MASK.
struct CountColumn {
  std::string name;
  std::span<const std::int32_t> values;
};

struct SpectrumTable {
  std::vector<TableColumn> columns;    // all of the same length
  std::span<const std::uint8_t> mask;  // when not empty: a column MASK (TFORM 1B)
  std::string mask_comment;            // what a mask value other than 0 means
  std::vector<CountColumn> counts;     // the last columns
  std::vector<std::string> cards;      // 80-column cards for the table's header
  std::vector<std::string> history;    // HISTORY texts after them (long ones continue)
};

// The bytes of the FITS file. `place` names the file for failures.
std::string fits_table_bytes(const SpectrumTable& table, const FitsPlace& place);

}  // namespace fluxcombiner::fits
