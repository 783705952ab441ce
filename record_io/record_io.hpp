#pragma once

// Sequential record I/O on numbered channels: connecting and closing files, free-form
// reading and writing, writing prepared lines, the normal stop and the failure that ends
// a run. Every operation either succeeds or throws IoFailure; nothing is returned as an
// error code. All buffers are fixed: no file is ever held in memory as a whole.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "record_io/fixed_text.hpp"
#include "record_io/io_failure.hpp"

namespace fluxcombiner {

// The channels of a run. Standard output is always connected.
inline constexpr int standard_output = 6;
inline constexpr int control_channel = 24;
inline constexpr int first_spectrum_channel = 25;
inline constexpr int second_spectrum_channel = 26;
inline constexpr int result_channel = 27;

// Exit status of a run ended by a failure.
inline constexpr int failure_status = 2;

// One item of a free-form read: where its value goes and how the text is read.
class ReadItem {
 public:
  enum class Kind { integer, real, text };

  ReadItem(std::int32_t& value) noexcept : kind_(Kind::integer), target_(&value) {}
  ReadItem(float& value) noexcept : kind_(Kind::real), target_(&value) {}
  template <std::size_t N>
  ReadItem(FixedText<N>& value) noexcept : kind_(Kind::text), target_(value.data()), length_(N) {}

  Kind kind() const noexcept { return kind_; }
  std::int32_t& integer() const noexcept { return *static_cast<std::int32_t*>(target_); }
  float& real() const noexcept { return *static_cast<float*>(target_); }
  char* text() const noexcept { return static_cast<char*>(target_); }
  std::size_t text_length() const noexcept { return length_; }

 private:
  Kind kind_;
  void* target_;
  std::size_t length_ = 0;
};

// One item of a free-form write.
class WriteItem {
 public:
  enum class Kind { integer, real, text };

  WriteItem(std::int32_t value) noexcept : kind_(Kind::integer), integer_(value) {}
  WriteItem(float value) noexcept : kind_(Kind::real), real_(value) {}
  WriteItem(std::string_view value) noexcept : kind_(Kind::text), text_(value) {}
  WriteItem(const std::string& value) noexcept : WriteItem(std::string_view(value)) {}
  template <std::size_t N>
  WriteItem(const FixedText<N>& value) noexcept : WriteItem(value.trimmed()) {}

  Kind kind() const noexcept { return kind_; }
  std::int32_t integer() const noexcept { return integer_; }
  float real() const noexcept { return real_; }
  std::string_view text() const noexcept { return text_; }

 private:
  Kind kind_;
  std::int32_t integer_ = 0;
  float real_ = 0.0f;
  std::string_view text_;
};

// What a channel is connected for. A file that is read is opened for reading only, so
// that a pipe or FIFO shows its end to the reader; a file that is written is opened for
// writing only, so that opening a FIFO waits for its reader.
enum class Access { read, write };

// What connecting does when the file does not exist.
enum class Missing {
  create,  // it is created empty (and a read then meets its end)
  fail,    // the connection fails: for programs that must leave the disk as it is
};

// Connects `channel` to the file named by `name` less its trailing blanks, for `access`.
// An existing file keeps its contents and reading and writing begin at its first line; a
// file that may only be read still connects for writing (its first write fails).
void open_channel(int channel, std::string_view name, Access access,
                  Missing missing = Missing::create);

// One free-form read of `items`, starting at the beginning of the next line:
// - values are separated by a comma (blanks around it allowed) or by blanks; tabs and
//   carriage returns count as blanks, and a line end counts as a blank;
// - r*c stands for r copies of the value c, r* for r null values;
// - a null value (nothing between two commas, or a comma first in the read) leaves its
//   item as it was;
// - a slash ends the read at once, the items not yet given keep their values;
// - a text is bare (it ends at a blank, comma, slash or line end) or stands between
//   apostrophes or quotation marks, where a doubled delimiter is one character and a line
//   end adds nothing;
// - after the last item the rest of that line is skipped.
void read_free(int channel, std::initializer_list<ReadItem> items);

// first.size() free-form reads of two reals each, the k-th into first[k] and second[k]:
// what as many calls read_free(channel, {first[k], second[k]}) do, in one call, for the
// point records of a spectrum. `second` has first.size() elements.
void read_free_pairs(int channel, std::span<float> first, std::span<float> second);

// One line of `items` separated by one blank: integers in decimal, reals in the shortest
// form that reads back to the same single-precision value (capital E exponent;
// Infinity, -Infinity, NaN and -NaN for the values that have no digits), texts as they
// are, without delimiters.
void write_free(int channel, std::initializer_list<WriteItem> items);

// first.size() lines of two reals, the k-th of first[k] and second[k]: what as many calls
// write_free(channel, {first[k], second[k]}) do, in one call, for the point records of a
// spectrum. `second` has first.size() elements.
void write_free_pairs(int channel, std::span<const float> first, std::span<const float> second);

// Room that format_real may use.
inline constexpr std::size_t real_room = 32;

// Writes `value` at `out` (real_room characters) as write_free writes a real, and
// returns the end of what was written.
char* format_real(float value, char* out) noexcept;

// One line holding `text` unchanged.
void write_line(int channel, std::string_view text);

// Disconnects `channel`. A file written through it ends after the last line written (a
// file being replaced is replaced now); a file that was only read is left exactly as it
// was. Closing a channel that is not connected does nothing.
void close_channel(int channel);

// Ends the run with a failure of `operation` on `channel` for `reason`: the diagnostic
// names the file connected to the channel and, after a read, the line on which that read
// found its first value.
[[noreturn]] void fail_on_channel(int channel, std::string_view operation, std::string_view reason);

// The line of the connected file on which the last read of `channel` found its first
// value (0 when none was found or the channel is not connected).
long long last_read_line(int channel) noexcept;

// The normal end: flushes all output and disconnects every channel. The run then ends
// with exit status 0 and no message.
void stop_run();

// The end after a failure: flushes what can be flushed, leaves each file being written
// ending after its last complete line, disconnects every channel, prints
// "fluxcombiner: <message>" on standard error and returns failure_status.
int end_run_on_failure(const IoFailure& failure) noexcept;

// Removes the new file of every written connection that is replacing a file, and nothing
// else: async-signal-safe, for the handler of a signal that ends the program, which then
// leaves every file it was writing as it was before the run (a file written in place
// keeps what reached it).
void remove_partial_files_on_signal() noexcept;

// Flushes and disconnects every channel without reporting anything: a file written in
// place ends after its last complete line, and a new file that was to replace another is
// removed, leaving the old one as it was. Used by end_run_on_failure, and by programs that
// go on after a failure.
void release_all_channels() noexcept;

}  // namespace fluxcombiner
