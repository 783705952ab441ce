#pragma once

#include <cstddef>
#include <exception>
#include <string_view>

namespace fluxcombiner {

// A short message composed in place, without allocation: a failure is reported while
// the run is being ended and must not itself fail.
class MessageText {
 public:
  static constexpr std::size_t capacity = 1024;

  MessageText& append(std::string_view text) noexcept;
  MessageText& append(long long number) noexcept;
  // `bytes` between double quotes, cut after `max_bytes` with "...", control characters
  // and bytes that are not UTF-8 shown as \xNN, so that a binary file cannot garble
  // the terminal that shows the message.
  MessageText& append_quoted(std::string_view bytes, std::size_t max_bytes = 40) noexcept;
  // The same escaping, without quotes and without a cut.
  MessageText& append_escaped(std::string_view bytes) noexcept;

  std::string_view view() const noexcept { return {text_, size_}; }
  const char* c_str() const noexcept { return text_; }

 private:
  void put(char c) noexcept;
  std::size_t size_ = 0;
  char text_[capacity + 1] = "";  // only as much as is used is ever written
};

// The one failure of the record I/O facility. It names the operation, the channel, the
// file connected to it, the line where a read failed (0 when no line applies) and the
// reason, and ends the run at its entry point. A failure of the file system also carries
// the errno behind it, which the message words but a caller should not have to parse.
class IoFailure : public std::exception {
 public:
  IoFailure(std::string_view operation, int channel, std::string_view file, long long line,
            std::string_view reason, int system_error = 0) noexcept;
  // A failure of a companion program's own files, which are not connected to channels:
  // `message` is the whole text.
  explicit IoFailure(const MessageText& message, int system_error = 0) noexcept
      : message_(message), system_error_(system_error) {}

  // "read_free on channel 25 (night1.dat), line 7: "1.2.3" is not a real"
  const char* what() const noexcept override { return message_.c_str(); }
  std::string_view message() const noexcept { return message_.view(); }
  // The errno of the failed system call, or what stands for one where no call failed
  // (ENOENT: "the file does not exist", "the file name is blank"; EISDIR: "the name is a
  // directory"; ENAMETOOLONG: "the file name is too long"); 0 where the file's contents or
  // the caller failed.
  int system_error() const noexcept { return system_error_; }

 private:
  MessageText message_;
  int system_error_ = 0;
};

}  // namespace fluxcombiner
