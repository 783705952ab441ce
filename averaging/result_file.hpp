#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "averaging/run_settings.hpp"
#include "averaging/spectrum_file.hpp"
#include "averaging/working_store.hpp"
#include "record_io/layout.hpp"
#include "record_io/record_io.hpp"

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

// Room for the bytes of any result: the header line and its line end, max_points point
// records of two reals (more than a result has), and the room the number output may use
// past its end.
inline constexpr std::size_t result_capacity =
    result_header_width + 1 + max_points * (2 * real_room + 2) + real_room;

// The bytes of a result: the header line, then for positions 2 to first_count - 1 of
// merged_x and merged_y one free-form record each, every line ending with a line feed.
// `out` has result_capacity characters. Returns the length, and sets `header_end` to the
// length of the header line without its line end.
std::size_t format_result(const WorkingStore& store, const SpectrumHeader& header,
                          std::int32_t first_count, char* out, std::size_t& header_end) noexcept;

// Writes the result file `output_name` on channel 27 of `channels`: `bytes`, as
// format_result made them, the header line (its first `header_end` characters) by
// write_line and the point records as free-form records. Throws IoFailure as the writer
// does: the caller then releases the table. With FileKinds::regular_only a name that
// leads to anything but a regular file fails unopened.
void write_result(ChannelTable& channels, const FileName& output_name, std::string_view bytes,
                  std::size_t header_end, FileKinds kinds = FileKinds::any);

}  // namespace fluxcombiner
