#pragma once

// How the report shows values to people: reals as the files hold them, texts from files
// escaped so that no byte can garble a terminal or a document.

#include <cstddef>
#include <string>
#include <string_view>

namespace fluxcombiner::report {

// A real as a run writes it: the shortest form that reads back to the same value
// (Infinity, -Infinity, NaN, -NaN for the values without digits).
std::string real_text(float value);

// Bytes from a file as printable UTF-8: control characters and bytes that are not UTF-8
// become \xNN, as in the tool's diagnostics; more than `max_bytes` are cut with "...".
std::string shown(std::string_view bytes, std::size_t max_bytes = 200);
inline constexpr std::size_t no_cut = static_cast<std::size_t>(-1);

// The same between double quotes.
std::string quoted(std::string_view bytes, std::size_t max_bytes = 200);

// "1 point", "2 points": `count` and the noun, in its plural (by default with an s) unless
// the count is one.
std::string counted(std::size_t count, std::string_view noun, std::string_view plural = {});

}  // namespace fluxcombiner::report
