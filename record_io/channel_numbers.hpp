#pragma once

// The numbers and modes of record I/O that every user names: the channels of a run, the
// exit status of a failed run, and how a file is connected.

#include <fcntl.h>

namespace fluxcombiner {

// The channels of a run. Standard output is always connected.
inline constexpr int standard_output = 6;
inline constexpr int control_channel = 24;
inline constexpr int first_spectrum_channel = 25;
inline constexpr int second_spectrum_channel = 26;
inline constexpr int result_channel = 27;

// Exit status of a run ended by a failure.
inline constexpr int failure_status = 2;

// Names are opened relative to a directory handle: a descriptor of a directory (opened
// with O_PATH or O_DIRECTORY), or this value for the process's working directory.
inline constexpr int working_directory = AT_FDCWD;

// What a channel is connected for. A file that is read is opened for reading only, so
// that a pipe or FIFO shows its end to the reader; a file that is written is opened for
// writing only, so that opening a FIFO waits for its reader.
enum class Access { read, write };

// What connecting does when the file does not exist.
enum class Missing {
  create,  // it is created empty (and a read then meets its end)
  fail,    // the connection fails: for programs that must leave the disk as it is
};

// Which files a channel connected for reading takes.
enum class FileKinds {
  any,           // whatever the name leads to: a FIFO waits for its writer
  regular_only,  // a regular file; anything else (a FIFO, a device, a socket) fails the
                 // connection unread, without waiting, its kind named in the diagnostic
};

}  // namespace fluxcombiner
