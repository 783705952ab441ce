#pragma once

// The quality flags a spectrum may carry beside its fluxes (ESO's QUAL, HST's DQ, a MASK
// column or extension), for a merge: a point whose flag is set is not merged.

#include <optional>
#include <string>
#include <vector>

#include "fits/fits_file.hpp"
#include "fits/hdu_spectrum.hpp"

namespace fluxcombiner::fits {

// The quality of a spectrum's `count` points, where the file carries it: a column named
// QUAL, QUALITY, DQ or MASK (not the --mask-column, already applied), numeric or logical,
// of the flux column's shape; for an image, another image HDU of the same length with
// such an EXTNAME. `bad[k]` is 1 where the value is not 0 or is null. Others of these
// names are named in `not_used` as read_uncertainty names them. The selected HDU stays
// selected.
struct Quality {
  std::vector<char> bad;
  std::string source;  // "column QUAL", "HDU 2 (EXTNAME = 'QUAL')"
};
std::optional<Quality> read_quality(FitsFile& file, const ColumnChoice& columns, std::size_t count,
                                    std::vector<std::string>* not_used);

}  // namespace fluxcombiner::fits
