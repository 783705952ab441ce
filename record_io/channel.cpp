// The channel table: buffered writing, closing, the normal stop and the end after a
// failure. How a file is connected is in connect.cpp.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "record_io/internal/channel.hpp"

namespace fluxcombiner {
namespace internal {
namespace {

// The channels of a run, written once: the table, the lookup and the diagnostic for an
// unknown number all follow this list.
constexpr std::array<int, 5> channel_numbers = {standard_output, control_channel,
                                                first_spectrum_channel, second_spectrum_channel,
                                                result_channel};

// What a connection needs besides its state: the buffer, the file's name, and the file
// that written lines go to.
struct Storage {
  char buffer[buffer_size];
  char name[max_path];
  ReplacementFile file;
};

// One block for each channel. Standard output keeps its own; a connection takes the block
// given back last and gives it back when it ends, so that a run, which connects one file
// at a time, reads and writes every file through the same memory, mapped in once.
Storage storage[channel_numbers.size()];
std::array<Storage*, channel_numbers.size() - 1> free_storage = [] {
  std::array<Storage*, channel_numbers.size() - 1> blocks{};
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = &storage[i + 1];
  return blocks;
}();
std::size_t free_count = free_storage.size();

// A channel as it is before any connection. Standard output is connected from the start.
Channel initial_state(std::size_t index) noexcept {
  Channel ch{.number = channel_numbers[index]};
  if (ch.number == standard_output) {
    static char label[] = "standard output";
    ch.buffer = storage[0].buffer;
    ch.name = label;
    ch.name_length = sizeof label - 1;
    ch.connected = true;
    ch.fd = STDOUT_FILENO;
    ch.access = Access::write;
  }
  return ch;
}

std::array<Channel, channel_numbers.size()> channels = [] {
  std::array<Channel, channel_numbers.size()> table;
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = initial_state(i);
  return table;
}();

// Each channel number's place in the table, channel_numbers.size() for other numbers.
constexpr int highest_number = *std::max_element(channel_numbers.begin(), channel_numbers.end());
constexpr auto index_by_number = [] {
  std::array<std::uint8_t, highest_number + 1> table{};
  table.fill(channel_numbers.size());
  for (std::size_t i = 0; i < channel_numbers.size(); ++i) {
    table[static_cast<std::size_t>(channel_numbers[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

std::size_t index_of(int number) noexcept {
  if (number < 0 || number > highest_number) return channel_numbers.size();
  return index_by_number[static_cast<std::size_t>(number)];
}

// Gives a channel that is not connected a block of storage.
void take_storage(Channel& ch) noexcept {
  Storage& block = *free_storage[--free_count];
  ch.buffer = block.buffer;
  ch.name = block.name;
  ch.output = &block.file;
}

// Ends a connection: the channel is as before it, and its storage goes back to the
// others, its bytes left as they are.
void disconnect(Channel& ch) noexcept {
  if (ch.number != standard_output && ch.buffer != nullptr) {
    free_storage[free_count++] = reinterpret_cast<Storage*>(ch.buffer);
  }
  ch = initial_state(index_of(ch.number));
}

[[noreturn, gnu::noinline, gnu::cold]] void fail_unknown_channel(int number,
                                                                 std::string_view operation) {
  MessageText reason;
  reason.append("there is no channel ").append(number).append("; the channels are ");
  for (std::size_t i = 0; i < channel_numbers.size(); ++i) {
    if (i > 0) reason.append(i + 1 == channel_numbers.size() ? " and " : ", ");
    reason.append(channel_numbers[i]);
  }
  throw IoFailure(operation, number, {}, 0, reason.view());
}

[[noreturn, gnu::noinline, gnu::cold]] void fail_not_connected(int number,
                                                               std::string_view operation) {
  throw IoFailure(operation, number, {}, 0, "the channel is not connected");
}

// The lookups that every read and write makes are kept small: their failures are made
// elsewhere.
Channel& known_channel(int number, std::string_view operation) {
  const std::size_t index = index_of(number);
  if (index == channel_numbers.size()) fail_unknown_channel(number, operation);
  return channels[index];
}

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

void close_connected(Channel& ch, std::string_view operation) {
  if (ch.access == Access::write) flush(ch, operation);
  if (ch.number == standard_output) return;
  // A file written in place to which nothing was written still ends after the last line
  // written, none.
  const bool cut_to_empty = ch.access == Access::write && ch.regular && ch.writable && !ch.cut_done;
  // For the rename and the diagnostics: disconnecting leaves the paths' bytes alone.
  const Channel closing = ch;
  disconnect(ch);
  if (closing.access == Access::read) {
    if (::close(closing.fd) != 0) fail_errno(closing, operation, "cannot close: ", errno);
    return;
  }
  if (cut_to_empty && ::ftruncate(closing.fd, 0) != 0) {
    const int error = errno;
    closing.output->abandon();
    fail_errno(closing, operation, "cannot cut the file: ", error);
  }
  const ReplacementFile::Problem problem = closing.output->commit();
  if (problem.step == ReplacementFile::Problem::Step::rename) {
    fail_errno(closing, operation, "cannot replace the file: ", problem.error);
  }
  if (problem) fail_errno(closing, operation, "cannot close: ", problem.error);
}

}  // namespace

[[noreturn]] void fail(const Channel& ch, std::string_view operation, long long line,
                       std::string_view reason) {
  throw IoFailure(operation, ch.number, ch.file(), line, reason);
}

[[noreturn]] void fail_errno(const Channel& ch, std::string_view operation, std::string_view what,
                             int error, long long line) {
  MessageText reason;
  reason.append(what).append(std::strerror(error));
  fail(ch, operation, line, reason.view());
}

Channel& connected_channel(int number, std::string_view operation) {
  Channel& ch = known_channel(number, operation);
  if (!ch.connected) fail_not_connected(number, operation);
  return ch;
}

// ---------------------------------------------------------------------------------------
// Writing

// Sends the buffered lines to the file. Before the first bytes go out, a regular file
// written in place is cut at the writing position, so that nothing of its earlier
// contents stays behind the lines written. If a write fails, the connection is abandoned:
// a file written in place ends after its last complete line, a replacement is removed.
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
      abandon_written_file(ch);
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

namespace {

[[noreturn, gnu::noinline, gnu::cold]] void fail_writing(const Channel& ch,
                                                         std::string_view operation) {
  if (ch.access == Access::read) {
    fail(ch, operation, 0, "the channel is connected for reading; it cannot be written");
  }
  MessageText reason;
  reason.append("cannot write: the file could be connected for reading only (")
      .append(std::strerror(ch.read_only_errno))
      .append(")");
  fail(ch, operation, 0, reason.view());
}

}  // namespace

void begin_writing(Channel& ch, std::string_view operation) {
  if (ch.access == Access::read || !ch.writable) fail_writing(ch, operation);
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

}  // namespace internal

using internal::Channel;

void open_channel(int channel, std::string_view name, Access access, Missing missing) {
  constexpr std::string_view op = "open_channel";
  Channel& ch = internal::known_channel(channel, op);
  if (channel == standard_output) internal::fail(ch, op, 0, "standard output is always connected");
  if (ch.connected) internal::fail(ch, op, 0, "the channel is already connected");

  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) throw IoFailure(op, channel, {}, 0, "the file name is blank");
  if (name.find('\0') != std::string_view::npos) {
    throw IoFailure(op, channel, name, 0, "the file name holds a NUL character");
  }
  if (name.size() >= internal::max_path) {
    throw IoFailure(op, channel, name.substr(0, 60), 0, "the file name is too long");
  }
  internal::take_storage(ch);
  std::memcpy(ch.name, name.data(), name.size());
  ch.name[name.size()] = '\0';
  ch.name_length = name.size();
  ch.access = access;
  try {
    if (access == Access::write) {
      internal::connect_for_writing(ch, op);
    } else {
      internal::connect_for_reading(ch, op, missing);
    }
  } catch (const IoFailure&) {
    internal::disconnect(ch);
    throw;
  }
  ch.connected = true;
}

void close_channel(int channel) {
  Channel& ch = internal::known_channel(channel, "close_channel");
  if (ch.connected) internal::close_connected(ch, "close_channel");
}

void fail_on_channel(int channel, std::string_view operation, std::string_view reason) {
  const Channel& ch = internal::known_channel(channel, operation);
  internal::fail(ch, operation, ch.connected ? ch.last_line : 0, reason);
}

long long last_read_line(int channel) noexcept {
  const std::size_t index = internal::index_of(channel);
  if (index == internal::channel_numbers.size()) return 0;
  const Channel& ch = internal::channels[index];
  return ch.connected ? ch.last_line : 0;
}

void stop_run() {
  for (Channel& ch : internal::channels) {
    if (ch.connected) internal::close_connected(ch, "stop_run");
  }
}

void release_all_channels() noexcept {
  for (Channel& ch : internal::channels) {
    if (!ch.connected) continue;
    if (ch.access == Access::write) {
      try {
        internal::flush(ch, "stop_run");
      } catch (const IoFailure&) {
        // The connection is already abandoned; the first failure is the one reported.
      }
    }
    if (ch.number == standard_output) continue;
    if (ch.access == Access::write) {
      internal::abandon_written_file(ch);
      ch.output->abandon();
    } else if (ch.fd >= 0) {
      ::close(ch.fd);
    }
    internal::disconnect(ch);
  }
}

void remove_partial_files_on_signal() noexcept {
  for (const internal::Storage& block : internal::storage) block.file.remove_partial_on_signal();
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
