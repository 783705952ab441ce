// Free-form writing: the number output, write_free and write_line.

#include <charconv>
#include <cmath>
#include <cstring>

#include "record_io/internal/channel.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner {

char* format_real(float value, char* out) noexcept {
  auto copy = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(value)) return copy(std::signbit(value) ? "-NaN" : "NaN");
  if (std::isinf(value)) return copy(value < 0 ? "-Infinity" : "Infinity");
  // Zeros, the points the merge left alone, are common; std::to_chars gives the same.
  if (value == 0.0f) return copy(std::signbit(value) ? "-0" : "0");
  char* const end = std::to_chars(out, out + real_room, value).ptr;
  if (void* e = std::memchr(out, 'e', static_cast<std::size_t>(end - out))) {
    *static_cast<char*>(e) = 'E';
  }
  return end;
}

void write_free(int channel, std::initializer_list<WriteItem> items) {
  constexpr std::string_view op = "write_free";
  internal::Channel& ch = internal::connected_channel(channel, op);
  internal::begin_writing(ch, op);
  bool first = true;
  for (const WriteItem& item : items) {
    if (!first) internal::put(ch, op, " ");
    first = false;
    if (item.kind() == WriteItem::Kind::text) {
      internal::put(ch, op, item.text());
      continue;
    }
    // Numbers are formatted straight into the buffer.
    if (internal::buffer_size - ch.pending < real_room) internal::flush(ch, op);
    char* const out = ch.buffer + ch.pending;
    char* const end = item.kind() == WriteItem::Kind::integer
                          ? std::to_chars(out, out + real_room, item.integer()).ptr
                          : format_real(item.real(), out);
    ch.pending += static_cast<std::size_t>(end - out);
  }
  internal::end_record(ch, op);
}

void write_line(int channel, std::string_view text) {
  constexpr std::string_view op = "write_line";
  internal::Channel& ch = internal::connected_channel(channel, op);
  internal::begin_writing(ch, op);
  internal::put(ch, op, text);
  internal::end_record(ch, op);
}

}  // namespace fluxcombiner
