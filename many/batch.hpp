#pragma once

// A batch: the directories to run, each with the name of its logs, and where the logs go.
// Planning it checks everything that would make a batch spoil files, before anything is
// written.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "many/command_line.hpp"

namespace fluxcombiner::many {

struct Directory {
  std::string name;        // as given
  std::string path;        // absolute (for a job on another host, and for messages)
  std::string log_name;    // its number and the last part of its name, e.g. "17-night_17"
  std::size_t number = 0;  // from 1, in the list given (0: none, in a job over hosts)
  // The directory's device and inode when the batch started (known: it existed then): a
  // run goes on only in the directory the name led to then.
  bool identified = false;
  dev_t device = 0;
  ino_t inode = 0;
  // Why the directory is not run, when it is not (the same directory as another given).
  std::string refusal = {};
};

// Where the job log and the runs' logs go: asked for with --joblog.
struct LogPlace {
  std::string joblog;     // as given
  std::string directory;  // the job log's name without .joblog, plus .logs
};

struct Batch {
  std::vector<Directory> directories;
  std::optional<LogPlace> logs;
};

// The name of the file in a log directory that marks it as one this program made.
inline constexpr const char* log_marker = ".fluxcombiner-many";

// The batch the command line asks for. A directory given twice (under two names, or one a
// symbolic link to another) is run once: the other entry, the symbolic link where one is,
// else the later, is refused alone (Directory::refusal); a batch over hosts is refused
// then. Throws Refusal when the job log, its log directory or the log directory of an earlier batch
// (which this batch replaces) would lie in, or hold, a directory to run.
Batch plan_batch(const CommandLine& line);

// Makes the log directory. The log directory of an earlier batch of the same name is kept
// when `keep` (--resume-failed), and otherwise renamed aside, to a new name beside it
// (its name, ".removing-" and six characters), for the caller to remove while the batch
// runs: the name returned, or empty when there was none. Throws Refusal when something
// else has that name or it cannot be made.
std::string prepare_log_directory(const LogPlace& logs, bool keep);

// Makes the log directory `logs.directory` and its marker. Throws Refusal when it cannot.
void make_log_directory(const LogPlace& logs);

// `name` made absolute and free of symbolic links, ".", ".." and repeated slashes, as far
// as it exists; what does not exist is taken as written.
std::string resolved(const std::string& name);

// The base name of the logs of the `number`-th directory `name`: the number and the last
// part of the name, every byte but letters, digits and ._+- as _, at most 80 of them.
std::string log_name(std::size_t number, const std::string& name);

}  // namespace fluxcombiner::many
