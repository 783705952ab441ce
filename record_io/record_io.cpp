#include "record_io/record_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "record_io/free_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fluxcombiner {
namespace {

// Each channel has one buffer, used for reading until the channel is first written.
// Its size bounds the longest number a record may hold; texts may be longer.
constexpr std::size_t buffer_size = 1 << 16;
constexpr std::size_t max_path = 4096;

enum class Mode { reading, writing };

// A channel's number and buffer stay; everything after them describes the connection and
// starts afresh at each one.
struct Channel {
  int number = 0;
  char* buffer = nullptr;  // buffer_size characters of its own

  bool connected = false;
  int fd = -1;
  bool regular = false;      // a regular file: the only kind that is ever cut
  bool writable = false;     // connected for reading and writing
  int read_only_errno = 0;   // why a read-write connection was refused
  char name[max_path] = {};  // the path, for the file system and for diagnostics
  std::size_t name_length = 0;
  Mode mode = Mode::reading;

  // Reading: buffer[pos, end) is unread; buffer[0] lies at `buffer_offset` in the file.
  std::size_t pos = 0;
  std::size_t end = 0;
  bool at_eof = false;
  off_t buffer_offset = 0;
  long long line = 1;       // the line holding buffer[pos]
  long long last_line = 0;  // where the last read found its first value

  // Writing: buffer[0, pending) goes to the file at `write_offset`. `complete_end` is
  // the file offset after the last complete line that reached the file.
  std::size_t pending = 0;
  off_t write_offset = 0;
  off_t complete_end = 0;
  bool cut_done = false;  // the earlier contents after `write_offset` are gone
  bool broken = false;    // a write failed; nothing more goes to the file

  std::string_view file() const noexcept { return {name, name_length}; }
};

char buffers[5][buffer_size];

std::array<Channel, 5> channels = {
    Channel{.number = standard_output, .buffer = buffers[0]},
    Channel{.number = control_channel, .buffer = buffers[1]},
    Channel{.number = first_spectrum_channel, .buffer = buffers[2]},
    Channel{.number = second_spectrum_channel, .buffer = buffers[3]},
    Channel{.number = result_channel, .buffer = buffers[4]},
};

// Channel 6 is standard output, connected from the start.
void connect_standard_output(Channel& ch) noexcept {
  ch.connected = true;
  ch.fd = STDOUT_FILENO;
  ch.writable = true;
  ch.mode = Mode::writing;
  constexpr std::string_view label = "standard output";
  std::memcpy(ch.name, label.data(), label.size());
  ch.name_length = label.size();
}

Channel* find_channel(int number) noexcept {
  std::size_t index = 0;
  switch (number) {
    case standard_output:
      index = 0;
      break;
    case control_channel:
      index = 1;
      break;
    case first_spectrum_channel:
      index = 2;
      break;
    case second_spectrum_channel:
      index = 3;
      break;
    case result_channel:
      index = 4;
      break;
    default:
      return nullptr;
  }
  Channel& ch = channels[index];
  if (index == 0 && !ch.connected) connect_standard_output(ch);
  return &ch;
}

[[noreturn]] void fail(const Channel& ch, std::string_view operation, long long line,
                       std::string_view reason) {
  throw IoFailure(operation, ch.number, ch.file(), line, reason);
}

[[noreturn]] void fail_errno(const Channel& ch, std::string_view operation, std::string_view what,
                             int error) {
  MessageText reason;
  reason.append(what).append(std::strerror(error));
  fail(ch, operation, 0, reason.view());
}

Channel& known_channel(int number, std::string_view operation) {
  Channel* ch = find_channel(number);
  if (ch == nullptr) {
    MessageText reason;
    reason.append("there is no channel ")
        .append(number)
        .append("; the channels are 6, 24, 25, 26 and 27");
    throw IoFailure(operation, number, {}, 0, reason.view());
  }
  return *ch;
}

Channel& connected_channel(int number, std::string_view operation) {
  Channel& ch = known_channel(number, operation);
  if (!ch.connected) throw IoFailure(operation, number, {}, 0, "the channel is not connected");
  return ch;
}

void disconnect(Channel& ch) noexcept {
  ch = Channel{.number = ch.number, .buffer = ch.buffer};
}

// ---------------------------------------------------------------------------------------
// Writing

// Notes that buffer[0, written) reached the file: the file now holds complete lines up to
// the last line end among them.
void note_written(Channel& ch, std::size_t written) noexcept {
  for (std::size_t i = written; i > 0; --i) {
    if (ch.buffer[i - 1] == '\n') {
      ch.complete_end = ch.write_offset + static_cast<off_t>(i);
      return;
    }
  }
}

// Sends the buffered lines to the file. Before the first bytes go out, a regular file is
// cut at the writing position, so that nothing of its earlier contents stays behind the
// lines written. If a write fails, the file is cut after the last complete line that
// reached it.
void flush(Channel& ch, std::string_view operation) {
  if (ch.pending == 0 || ch.broken) {
    ch.pending = 0;
    return;
  }
  if (!ch.cut_done && ch.regular) {
    if (::ftruncate(ch.fd, ch.write_offset) != 0) {
      const int error = errno;
      ch.broken = true;
      ch.pending = 0;
      fail_errno(ch, operation, "cannot cut the file: ", error);
    }
  }
  ch.cut_done = true;
  std::size_t done = 0;
  while (done < ch.pending) {
    const ssize_t n = ::write(ch.fd, ch.buffer + done, ch.pending - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      note_written(ch, done);
      if (ch.regular) (void)::ftruncate(ch.fd, ch.complete_end);
      ch.broken = true;
      ch.pending = 0;
      fail_errno(ch, operation, "cannot write: ", error);
    }
    done += static_cast<std::size_t>(n);
  }
  note_written(ch, ch.pending);
  ch.write_offset += static_cast<off_t>(ch.pending);
  ch.pending = 0;
}

// Makes the channel ready for writing at its current line.
void begin_writing(Channel& ch, std::string_view operation) {
  if (ch.mode == Mode::writing) return;
  if (!ch.writable) {
    MessageText reason;
    reason.append("cannot write: the file could be connected for reading only (")
        .append(std::strerror(ch.read_only_errno))
        .append(")");
    fail(ch, operation, 0, reason.view());
  }
  const off_t position = ch.buffer_offset + static_cast<off_t>(ch.pos);
  if (ch.regular && ::lseek(ch.fd, position, SEEK_SET) < 0) {
    fail_errno(ch, operation, "cannot seek: ", errno);
  }
  ch.mode = Mode::writing;
  ch.pos = ch.end = 0;
  ch.write_offset = ch.complete_end = position;
}

void put(Channel& ch, std::string_view operation, std::string_view bytes) {
  while (!bytes.empty()) {
    if (ch.pending == buffer_size) flush(ch, operation);
    const std::size_t n = std::min(bytes.size(), buffer_size - ch.pending);
    std::memcpy(ch.buffer + ch.pending, bytes.data(), n);
    ch.pending += n;
    bytes.remove_prefix(n);
  }
}

void end_record(Channel& ch, std::string_view operation) {
  put(ch, operation, "\n");
  // Standard output shows each record when it is written.
  if (ch.number == standard_output) flush(ch, operation);
}

// Space that any one number takes in a record.
constexpr std::size_t number_room = real_room;

}  // namespace

char* format_real(float value, char* out) noexcept {
  auto copy = [out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  };
  if (std::isnan(value)) return copy(std::signbit(value) ? "-NaN" : "NaN");
  if (std::isinf(value)) return copy(value < 0 ? "-Infinity" : "Infinity");
  // Zeros, the points the merge left alone, are common; std::to_chars gives the same.
  if (value == 0.0f) return copy(std::signbit(value) ? "-0" : "0");
  char* const end = std::to_chars(out, out + number_room, value).ptr;
  if (void* e = std::memchr(out, 'e', static_cast<std::size_t>(end - out))) {
    *static_cast<char*>(e) = 'E';
  }
  return end;
}

namespace {

// ---------------------------------------------------------------------------------------
// Reading

constexpr auto terminator_table = [] {
  std::array<bool, 256> table{};
  for (char c : {' ', '\t', '\r', '\n', ',', '/'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

constexpr bool is_terminator(char c) noexcept {
  return terminator_table[static_cast<unsigned char>(c)];
}

// The length of the bare value at `first`: the characters before the first blank, tab,
// carriage return, line end, comma or slash in [first, last), or last - first when none
// is there. `star` is set when a '*' comes before it, which marks a repeat count. With
// SSE2 sixteen characters are tested at a time; such a load may read past `last`, never
// past `limit`.
std::size_t bare_extent(const char* first, const char* last, const char* limit,
                        bool& star) noexcept {
  const char* p = first;
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i asterisk = _mm_set1_epi8('*');
  while (p < last && limit - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ends =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)),
                                  _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))),
                     _mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, slash)));
    auto end_mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
    const auto star_mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, asterisk)));
    const auto available = static_cast<std::size_t>(last - p);
    if (available < 16) end_mask |= 0xFFFFu << available;  // nothing past `last` is taken
    if (end_mask != 0) {
      const auto k = static_cast<unsigned>(__builtin_ctz(end_mask));
      if ((star_mask & ((1u << k) - 1u)) != 0) star = true;
      return static_cast<std::size_t>(p - first) + k;
    }
    if (star_mask != 0) star = true;
    p += 16;
  }
#else
  (void)limit;
#endif
  for (; p < last && !is_terminator(*p); ++p) {
    if (*p == '*') star = true;
  }
  return static_cast<std::size_t>(p - first);
}

constexpr bool is_quote(int c) noexcept {
  return c == '\'' || c == '"';
}

// A repeated value r*c: its text is kept here while its copies are handed out.
char repeat_text[buffer_size];

class FreeReader {
 public:
  explicit FreeReader(Channel& ch) noexcept : ch_(ch) {}

  void read(std::initializer_list<ReadItem> items);

 private:
  static constexpr std::string_view op = "read_free";

  struct Repeat {
    long long left = 0;
    bool null = false;
    bool quoted = false;
    std::size_t length = 0;
    long long line = 0;
  };

  [[noreturn]] void fail_at(long long line, std::string_view reason) const {
    fail(ch_, op, line, reason);
  }

  // Reads more of the file behind the unread part of the buffer. False at the end of the
  // file, or when the unread part already fills the buffer.
  bool refill() {
    if (ch_.at_eof) return false;
    if (ch_.pos > 0) {
      std::memmove(ch_.buffer, ch_.buffer + ch_.pos, ch_.end - ch_.pos);
      ch_.buffer_offset += static_cast<off_t>(ch_.pos);
      ch_.end -= ch_.pos;
      ch_.pos = 0;
    }
    if (ch_.end == buffer_size) return false;
    for (;;) {
      const ssize_t n = ::read(ch_.fd, ch_.buffer + ch_.end, buffer_size - ch_.end);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        MessageText reason;
        reason.append("cannot read: ").append(std::strerror(errno));
        fail_at(ch_.line, reason.view());
      }
      if (n == 0) {
        ch_.at_eof = true;
        return false;
      }
      ch_.end += static_cast<std::size_t>(n);
      return true;
    }
  }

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

  void skip_rest_of_line() {
    for (;;) {
      const void* nl = std::memchr(ch_.buffer + ch_.pos, '\n', ch_.end - ch_.pos);
      if (nl != nullptr) {
        ch_.pos = static_cast<std::size_t>(static_cast<const char*>(nl) - ch_.buffer) + 1;
        ++ch_.line;
        return;
      }
      ch_.pos = ch_.end;
      if (!refill()) return;
    }
  }

  // The length of the bare value at `pos`, which is made to lie whole in the buffer if
  // it fits; `whole` is false for a value longer than the buffer, `star` true when the
  // value holds a '*'.
  std::size_t bare_length(bool& whole, bool& star) {
    std::size_t taken = 0;  // characters of the value already seen
    for (;;) {
      const char* first = ch_.buffer + ch_.pos;
      taken += bare_extent(first + taken, ch_.buffer + ch_.end, ch_.buffer + buffer_size, star);
      if (ch_.pos + taken < ch_.end) {
        whole = true;
        return taken;
      }
      if (!refill()) {
        whole = ch_.at_eof;
        return ch_.end - ch_.pos;
      }
    }
  }

  // A text between delimiters, starting at the opening one; a doubled delimiter stands for
  // one, a line end (with a carriage return before it) adds nothing. The first `capacity`
  // characters go to `out`; returns how many characters the text has, up to `capacity`.
  std::size_t read_quoted(char* out, std::size_t capacity) {
    const long long start_line = ch_.line;
    const int delimiter = peek();
    ++ch_.pos;
    std::size_t n = 0;
    auto keep = [&](char c) {
      if (n < capacity) out[n++] = c;
    };
    for (;;) {
      const int c = peek();
      if (c < 0) {
        MessageText reason;
        reason.append("end of file inside a quoted text that begins on line ").append(start_line);
        fail_at(ch_.line, reason.view());
      }
      ++ch_.pos;
      if (c == delimiter) {
        if (peek() != delimiter) break;
        ++ch_.pos;
        keep(static_cast<char>(c));
      } else if (c == '\n') {
        ++ch_.line;
      } else if (c == '\r') {
        if (peek() != '\n') keep('\r');
      } else {
        keep(static_cast<char>(c));
      }
    }
    const int next = peek();
    if (next >= 0 && !is_terminator(static_cast<char>(next))) {
      fail_at(ch_.line, "a quoted text must be followed by a blank, comma, slash or line end");
    }
    return n;
  }

  // Fills a text item with blanks after its first n characters.
  static void pad_text(const ReadItem& item, std::size_t n) noexcept {
    std::memset(item.text() + n, ' ', item.text_length() - n);
  }

  static void store_text(const ReadItem& item, std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), item.text_length());
    std::memcpy(item.text(), text.data(), n);
    pad_text(item, n);
  }

  [[noreturn]] void fail_value(std::string_view text, long long line, std::string_view why) const {
    MessageText reason;
    reason.append_quoted(text).append(why);
    fail_at(line, reason.view());
  }

  // Stores the bare value `text` found on `line` into a numeric or text item.
  void convert(const ReadItem& item, std::string_view text, long long line) const {
    const char* first = text.data();
    const char* last = first + text.size();
    switch (item.kind()) {
      case ReadItem::Kind::integer: {
        std::int32_t value = 0;
        const ScanResult r = scan_integer(first, last, value);
        if (r.ptr == last && r.ec == ScanError::none) {
          item.integer() = value;
          return;
        }
        fail_value(text, line,
                   r.ptr == last && r.ec == ScanError::integer_too_large
                       ? " does not fit a 32-bit integer"
                       : " is not an integer");
      }
      case ReadItem::Kind::real: {
        float value = 0.0f;
        const ScanResult r = scan_real(first, last, value);
        if (r.ptr == last && r.ec == ScanError::none) {
          item.real() = value;
          return;
        }
        fail_value(text, line,
                   r.ptr == last && r.ec == ScanError::real_too_large
                       ? " is too large for a single-precision real"
                       : " is not a real");
      }
      case ReadItem::Kind::text:
        store_text(item, text);
        return;
    }
  }

  [[noreturn]] void fail_quoted_number(const ReadItem& item, long long line) const {
    fail_at(line, item.kind() == ReadItem::Kind::integer ? "a quoted text is not an integer"
                                                         : "a quoted text is not a real");
  }

  void apply_repeat(const ReadItem& item) const {
    if (repeat_.null) return;
    if (repeat_.quoted) {
      if (item.kind() != ReadItem::Kind::text) fail_quoted_number(item, repeat_.line);
      store_text(item, {repeat_text, repeat_.length});
      return;
    }
    convert(item, {repeat_text, repeat_.length}, repeat_.line);
  }

  // Recognises r*c or r* at the start of the bare value [pos, pos + length); if found,
  // takes it from the record, sets up `repeat_` and returns true.
  bool take_repeat(std::size_t length, bool whole, long long line) {
    const char* text = ch_.buffer + ch_.pos;
    std::size_t digits = 0;
    while (digits < length && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits >= length || text[digits] != '*') return false;
    long long count = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      count = count * 10 + (text[i] - '0');
      if (count > 0x7FFFFFFF) break;
    }
    if (count < 1 || count > 0x7FFFFFFF) {
      MessageText reason;
      reason.append_quoted({text, length})
          .append(count < 1 ? ": a repeat count must be at least 1"
                            : ": a repeat count must be at most 2147483647");
      fail_at(line, reason.view());
    }
    repeat_ = Repeat{count, false, false, 0, line};
    const std::size_t rest = length - digits - 1;
    ch_.pos += digits + 1;
    if (is_quote(peek())) {
      repeat_.quoted = true;
      repeat_.length = read_quoted(repeat_text, buffer_size);
    } else if (rest == 0) {
      repeat_.null = true;
    } else {
      if (!whole) fail_at(line, "a repeated value is too long");
      std::memcpy(repeat_text, ch_.buffer + ch_.pos, rest);
      repeat_.length = rest;
      ch_.pos += rest;
    }
    return true;
  }

  // A bare text longer than the buffer: its first characters are kept, the rest passed.
  void take_long_text(const ReadItem& item) {
    std::size_t n = 0;
    const std::size_t capacity = item.text_length();
    for (;;) {
      while (ch_.pos < ch_.end && !is_terminator(ch_.buffer[ch_.pos])) {
        if (n < capacity) item.text()[n++] = ch_.buffer[ch_.pos];
        ++ch_.pos;
      }
      if (ch_.pos < ch_.end || !refill()) break;
    }
    pad_text(item, n);
  }

  // One value for `item`, starting at the non-blank character `c`.
  void take_value(const ReadItem& item, int c) {
    const long long line = ch_.line;
    if (is_quote(c)) {
      if (item.kind() != ReadItem::Kind::text) fail_quoted_number(item, line);
      pad_text(item, read_quoted(item.text(), item.text_length()));
      return;
    }
    bool whole = false;
    bool star = false;
    const std::size_t length = bare_length(whole, star);
    if (star && take_repeat(length, whole, line)) {
      apply_repeat(item);
      --repeat_.left;
      return;
    }
    if (!whole) {
      if (item.kind() == ReadItem::Kind::text) return take_long_text(item);
      MessageText reason;
      reason.append_quoted({ch_.buffer + ch_.pos, length})
          .append(" is too long for a number (more than ")
          .append(static_cast<long long>(buffer_size))
          .append(" characters)");
      fail_at(line, reason.view());
    }
    convert(item, {ch_.buffer + ch_.pos, length}, line);
    ch_.pos += length;
  }

  Channel& ch_;
  Repeat repeat_;
};

void FreeReader::read(std::initializer_list<ReadItem> items) {
  ch_.last_line = 0;
  const std::size_t count = items.size();
  std::size_t k = 0;
  bool separator_due = false;  // a value was taken and the separator after it was not
  while (k < count) {
    const ReadItem& item = items.begin()[k];
    if (repeat_.left > 0) {
      apply_repeat(item);
      --repeat_.left;
      ++k;
      continue;
    }
    int c = skip_blanks();
    if (c >= 0 && separator_due) {
      separator_due = false;
      if (c == ',') {
        ++ch_.pos;
        c = skip_blanks();
      }
    }
    if (c < 0) {
      MessageText reason;
      reason.append("end of file after ")
          .append(static_cast<long long>(k))
          .append(" of ")
          .append(static_cast<long long>(count))
          .append(count == 1 ? " value" : " values");
      fail_at(ch_.line, reason.view());
    }
    if (ch_.last_line == 0) ch_.last_line = ch_.line;
    if (c == '/') {
      ++ch_.pos;
      break;
    }
    if (c == ',') {  // a null value: the item keeps its value
      ++ch_.pos;
      ++k;
      continue;
    }
    take_value(item, c);
    separator_due = true;
    ++k;
  }
  skip_rest_of_line();
}

}  // namespace

void open_channel(int channel, std::string_view name, Access access, Missing missing) {
  (void)access;
  constexpr std::string_view op = "open_channel";
  Channel& ch = known_channel(channel, op);
  if (channel == standard_output) fail(ch, op, 0, "standard output is always connected");
  if (ch.connected) fail(ch, op, 0, "the channel is already connected");

  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) throw IoFailure(op, channel, {}, 0, "the file name is blank");
  if (name.find('\0') != std::string_view::npos) {
    throw IoFailure(op, channel, name, 0, "the file name holds a NUL character");
  }
  if (name.size() >= max_path) {
    throw IoFailure(op, channel, name.substr(0, 60), 0, "the file name is too long");
  }
  std::memcpy(ch.name, name.data(), name.size());
  ch.name[name.size()] = '\0';
  ch.name_length = name.size();

  int fd = ::open(ch.name,
                  O_RDWR | (missing == Missing::create ? O_CREAT : 0) | O_CLOEXEC | O_NOCTTY, 0666);
  int read_only_errno = 0;
  if (fd < 0) {
    const int error = errno;
    if (error == EACCES || error == EROFS || error == EPERM || error == ETXTBSY) {
      fd = ::open(ch.name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
      read_only_errno = error;
    }
    if (fd < 0) {
      disconnect(ch);
      if (error == EISDIR) throw IoFailure(op, channel, name, 0, "the name is a directory");
      MessageText reason;
      reason.append("cannot open or create the file: ").append(std::strerror(error));
      throw IoFailure(op, channel, name, 0, reason.view());
    }
  }
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  if (!known || S_ISDIR(info.st_mode)) {
    MessageText reason;
    reason.append(known ? "the name is a directory" : "cannot examine the file: ")
        .append(known ? "" : std::strerror(errno));
    ::close(fd);
    disconnect(ch);
    throw IoFailure(op, channel, name, 0, reason.view());
  }
  ch.connected = true;
  ch.fd = fd;
  ch.regular = S_ISREG(info.st_mode);
  ch.writable = read_only_errno == 0;
  ch.read_only_errno = read_only_errno;
  ch.mode = Mode::reading;
}

void read_free(int channel, std::initializer_list<ReadItem> items) {
  constexpr std::string_view op = "read_free";
  Channel& ch = connected_channel(channel, op);
  if (channel == standard_output) fail(ch, op, 0, "standard output cannot be read");
  if (ch.mode == Mode::writing) fail(ch, op, 0, "the channel has been written; it cannot be read");
  FreeReader(ch).read(items);
}

void write_free(int channel, std::initializer_list<WriteItem> items) {
  constexpr std::string_view op = "write_free";
  Channel& ch = connected_channel(channel, op);
  begin_writing(ch, op);
  bool first = true;
  for (const WriteItem& item : items) {
    if (!first) put(ch, op, " ");
    first = false;
    if (item.kind() == WriteItem::Kind::text) {
      put(ch, op, item.text());
      continue;
    }
    // Numbers are formatted straight into the buffer.
    if (buffer_size - ch.pending < number_room) flush(ch, op);
    char* const out = ch.buffer + ch.pending;
    char* const end = item.kind() == WriteItem::Kind::integer
                          ? std::to_chars(out, out + number_room, item.integer()).ptr
                          : format_real(item.real(), out);
    ch.pending += static_cast<std::size_t>(end - out);
  }
  end_record(ch, op);
}

void write_line(int channel, std::string_view text) {
  constexpr std::string_view op = "write_line";
  Channel& ch = connected_channel(channel, op);
  begin_writing(ch, op);
  put(ch, op, text);
  end_record(ch, op);
}

namespace {

void close_connected(Channel& ch, std::string_view operation) {
  if (ch.mode == Mode::writing) flush(ch, operation);
  if (ch.number == standard_output) return;
  const int fd = ch.fd;
  MessageText file;
  file.append(ch.file());
  disconnect(ch);
  if (::close(fd) != 0) {
    MessageText reason;
    reason.append("cannot close: ").append(std::strerror(errno));
    throw IoFailure(operation, ch.number, file.view(), 0, reason.view());
  }
}

}  // namespace

void close_channel(int channel) {
  Channel& ch = known_channel(channel, "close_channel");
  if (ch.connected) close_connected(ch, "close_channel");
}

long long last_read_line(int channel) noexcept {
  const Channel* ch = find_channel(channel);
  return ch != nullptr && ch->connected ? ch->last_line : 0;
}

std::string_view channel_file_name(int channel) noexcept {
  const Channel* ch = find_channel(channel);
  return ch != nullptr && ch->connected ? ch->file() : std::string_view{};
}

void stop_run() {
  (void)find_channel(standard_output);  // connects it, should nothing have been written yet
  for (Channel& ch : channels) {
    if (ch.connected) close_connected(ch, "stop_run");
  }
}

void release_all_channels() noexcept {
  for (Channel& ch : channels) {
    if (!ch.connected) continue;
    if (ch.mode == Mode::writing) {
      try {
        flush(ch, "stop_run");
      } catch (const IoFailure&) {
        // The file already ends after its last complete line; the first failure is the
        // one reported.
      }
    }
    if (ch.number != standard_output) {
      ::close(ch.fd);
      disconnect(ch);
    }
  }
}

int end_run_on_failure(const IoFailure& failure) noexcept {
  release_all_channels();
  MessageText line;
  line.append("fluxcombiner: ").append(failure.message()).append("\n");
  const std::string_view text = line.view();
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return failure_status;
}

}  // namespace fluxcombiner
