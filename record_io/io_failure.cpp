#include "record_io/io_failure.hpp"

#include <charconv>

namespace fluxcombiner {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` that is a printable
// character (not a C1 control), or 0.
std::size_t printable_utf8_length(std::string_view s) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  unsigned min = 0;
  unsigned code = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, code = b0 & 0x1Fu, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, code = b0 & 0x0Fu, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, code = b0 & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (b & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code < 0xA0) return 0;  // C1 controls
  return n;
}

}  // namespace

void MessageText::put(char c) noexcept {
  if (size_ < capacity) text_[size_++] = c;
  text_[size_] = '\0';
}

MessageText& MessageText::append(std::string_view text) noexcept {
  for (char c : text) put(c);
  return *this;
}

MessageText& MessageText::append(long long number) noexcept {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, number);
  return append(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

MessageText& MessageText::append_escaped(std::string_view bytes) noexcept {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b >= 0x20 && b < 0x7F) {
      put(static_cast<char>(b));
      ++i;
      continue;
    }
    if (b >= 0x80) {
      if (const std::size_t n = printable_utf8_length(bytes.substr(i)); n != 0) {
        append(bytes.substr(i, n));
        i += n;
        continue;
      }
    }
    put('\\');
    put('x');
    put(hex[b >> 4]);
    put(hex[b & 0xFu]);
    ++i;
  }
  return *this;
}

MessageText& MessageText::append_quoted(std::string_view bytes, std::size_t max_bytes) noexcept {
  put('"');
  if (bytes.size() > max_bytes) {
    // Cut before a UTF-8 continuation byte would be split.
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0u) == 0x80u) --cut;
    append_escaped(bytes.substr(0, cut));
    append("...");
  } else {
    append_escaped(bytes);
  }
  put('"');
  return *this;
}

IoFailure::IoFailure(std::string_view operation, int channel, std::string_view file, long long line,
                     std::string_view reason, int system_error) noexcept
    : system_error_(system_error) {
  message_.append(operation).append(" on channel ").append(channel);
  if (!file.empty()) message_.append(" (").append_escaped(file).append(")");
  if (line > 0) message_.append(", line ").append(line);
  message_.append(": ").append(reason);
}

}  // namespace fluxcombiner
