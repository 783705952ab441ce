#pragma once

// Private to record I/O: the byte cursor that the free-form reader walks over a channel's
// buffer, refilled from the file as it goes.

#include <cstddef>

#include "record_io/internal/channel.hpp"

namespace fluxcombiner::internal {

// Whether `c` ends a bare value: a blank, tab, carriage return, line end, comma or slash.
bool is_terminator(char c) noexcept;

// The length of the bare value at `first`: the characters before the first terminator in
// [first, last), or last - first when none is there. `star` is set when a '*' comes before
// that end, which marks a repeat count. The SSE2 form tests sixteen characters at a time
// and may read past `last`, never past `limit`; the scalar form reads nothing past `last`.
// Both give the same length and the same `star` for any bytes.
std::size_t bare_extent_scalar(const char* first, const char* last, bool& star) noexcept;
#if defined(__SSE2__)
std::size_t bare_extent_sse2(const char* first, const char* last, const char* limit,
                             bool& star) noexcept;
#endif

class ReadCursor {
 public:
  explicit ReadCursor(Channel& ch) noexcept : ch_(ch) {}

  Channel& channel() const noexcept { return ch_; }
  // The unread characters: [here(), here() + available()).
  const char* here() const noexcept { return ch_.buffer + ch_.pos; }
  std::size_t available() const noexcept { return ch_.end - ch_.pos; }
  void advance(std::size_t n) noexcept { ch_.pos += n; }
  long long line() const noexcept { return ch_.line; }
  void count_line() noexcept { ++ch_.line; }

  // Reads more of the file behind the unread part, which moves to the buffer's start.
  // False at the end of the file, or when the unread part already fills the buffer.
  bool refill();

  // The next character, or -1 at the end of the file.
  int peek() {
    if (ch_.pos == ch_.end && !refill()) return -1;
    return static_cast<unsigned char>(ch_.buffer[ch_.pos]);
  }

  // Skips blanks, tabs, carriage returns and line ends; the next character or -1.
  int skip_blanks() {
    for (;;) {
      while (ch_.pos < ch_.end) {
        const char c = ch_.buffer[ch_.pos];
        if (c == ' ' || c == '\t' || c == '\r') {
          ++ch_.pos;
        } else if (c == '\n') {
          ++ch_.pos;
          ++ch_.line;
        } else {
          return static_cast<unsigned char>(c);
        }
      }
      if (!refill()) return -1;
    }
  }

  // Passes the rest of the line and its line end.
  void skip_rest_of_line();

  // The length of the bare value at the cursor, which is made to lie whole in the buffer
  // if it fits; `whole` is false for a value longer than max_number_length, `star` true
  // when the value holds a '*'.
  std::size_t bare_length(bool& whole, bool& star);

  // True when nothing at all has been read from the file: it is empty.
  bool at_start_of_file() const noexcept { return ch_.buffer_offset == 0 && ch_.pos == 0; }

 private:
  Channel& ch_;
};

}  // namespace fluxcombiner::internal
