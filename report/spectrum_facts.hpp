#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "averaging/spectrum_file.hpp"
#include "report/directory_report.hpp"

namespace fluxcombiner::report {

// The facts of one input spectrum as read: its name, header count, the points read (x and
// y hold them) and what its abscissae and ordinates look like.
SpectrumFacts describe_spectrum(std::string_view name, std::int32_t count,
                                const SpectrumHeader& header, std::span<const float> x,
                                std::span<const float> y);

}  // namespace fluxcombiner::report
