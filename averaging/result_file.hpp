#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "averaging/run_settings.hpp"
#include "averaging/spectrum_file.hpp"
#include "averaging/working_store.hpp"
#include "record_io/layout.hpp"

namespace fluxcombiner {

// The one statement of the result header's shape: 126 columns.
inline constexpr std::string_view result_layout =
    "(I3,1X,A9,1X,A9,1X,A3,1X,E15.4,1X,A3,1X,E15.4,1X,A3,1X,E15.4,1X,A20,1X,'sigma(pixel)=',"
    "1X,F7.4)";
inline constexpr std::size_t result_header_width = 126;

// The items that format_result_header lays out by result_layout, and the width they make.
namespace result_items {
using enum LayoutItemKind;
inline constexpr LayoutItemKind kinds[] = {integer, text, text, text, real, text,
                                           real,    text, real, text, real};
}  // namespace result_items
static_assert(layout_has_shape(result_layout, result_items::kinds, result_header_width),
              "the result header layout must take its eleven items and make 126 columns");

// The value shown after "sigma(pixel)=": the run computes no such figure.
inline constexpr float result_sigma = 0.0f;

// The header line of a result: the count first_count - 2 and header values 2 to 10.
// Returns the number of characters written to `out` (result_header_width).
std::size_t format_result_header(const SpectrumHeader& header, std::int32_t first_count,
                                 char (&out)[result_header_width]);

// Writes the result file `output_name` on channel 27: the header line, then positions 2 to
// first_count - 1 of merged_x and merged_y, one free-form record each.
void write_result(const WorkingStore& store, const SpectrumHeader& header, std::int32_t first_count,
                  const FileName& output_name);

}  // namespace fluxcombiner
