#include "report/display.hpp"

#include "record_io/io_failure.hpp"
#include "record_io/record_io.hpp"

namespace fluxcombiner::report {

std::string real_text(float value) {
  char text[real_room];
  return std::string(text, format_real(value, text));
}

namespace {

// Where to cut `bytes` at most `at` bytes in without splitting a UTF-8 sequence.
std::size_t cut_point(std::string_view bytes, std::size_t at) {
  if (at >= bytes.size()) return bytes.size();
  std::size_t end = at;
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0u) == 0x80u) --end;
  return end == 0 ? at : end;
}

}  // namespace

std::string shown(std::string_view bytes, std::size_t max_bytes) {
  const bool cut = bytes.size() > max_bytes;
  if (cut) bytes = bytes.substr(0, cut_point(bytes, max_bytes));
  // Escaped in pieces that fit a message: a byte takes at most four characters.
  constexpr std::size_t piece = MessageText::capacity / 4;
  std::string text;
  while (!bytes.empty()) {
    const std::size_t end = cut_point(bytes, piece);
    MessageText part;
    part.append_escaped(bytes.substr(0, end));
    text += part.view();
    bytes.remove_prefix(end);
  }
  if (cut) text += "...";
  return text;
}

std::string quoted(std::string_view bytes, std::size_t max_bytes) {
  return '"' + shown(bytes, max_bytes) + '"';
}

std::string counted(std::size_t count, std::string_view noun, std::string_view plural) {
  std::string text = std::to_string(count) + ' ';
  if (count == 1) {
    text += noun;
  } else if (plural.empty()) {
    text += noun;
    text += 's';
  } else {
    text += plural;
  }
  return text;
}

}  // namespace fluxcombiner::report
