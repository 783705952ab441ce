#pragma once

// The hosts of an SSH login file, in GNU parallel's form, and the command line that runs a
// program on one of them through its login shell.

#include <string>
#include <vector>

namespace fluxcombiner::many {

struct SshLogin {
  std::string host;                  // as the job log names it: ":" for this machine
  std::vector<std::string> command;  // ssh and its options; empty for this machine
  int slots = 0;                     // N of "N/": runs at once there (0: its processors)
};

// Each line of the file `name`: "[N/]HOST", "[N/]COMMAND... HOST" (a command of its own
// in place of ssh, as "ssh -p 2222 obs1") or "[N/]:" (this machine); blank lines and
// lines beginning with # are skipped. A plain HOST is reached with ssh -o BatchMode=yes
// (no password prompt). Throws Refusal when the file cannot be read or names no host.
std::vector<SshLogin> read_ssh_login_file(const std::string& name);

// The words joined for a POSIX shell, each in single quotes ('\'' for a quote).
std::string shell_words(const std::vector<std::string>& words);

}  // namespace fluxcombiner::many
