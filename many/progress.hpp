#pragma once

// The progress line: one line on standard error, redrawn in place at most a few times a
// second, with the directories done of all, the failures so far, the rate and the time
// left; cleared at the end and before any other message.

#include <chrono>
#include <cstddef>
#include <string>

#include "many/command_line.hpp"

namespace fluxcombiner::many {

class ProgressDisplay {
 public:
  // `enabled` false draws nothing at all. `fd` is where the line goes.
  ProgressDisplay(bool enabled, std::size_t total, int fd = 2);
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;
  ~ProgressDisplay() { clear(); }

  bool enabled() const noexcept { return enabled_; }
  // Redraws the line if it changed and the last drawing is old enough (or `now`).
  void update(std::size_t done, std::size_t failed, bool now = false);
  // Takes the line away (it comes back at the next update).
  void clear();
  // How long update may wait: the period between drawings.
  static constexpr std::chrono::milliseconds period{200};

  // The line's text, for `elapsed` seconds since the start.
  static std::string text(std::size_t done, std::size_t total, std::size_t failed, double elapsed);

 private:
  bool enabled_;
  std::size_t total_;
  int fd_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_{};
  bool shown_ = false;
  std::string last_;
};

// Whether the line is drawn: as asked, or when standard error is a terminal.
bool progress_wanted(ProgressLine asked, int fd = 2);

}  // namespace fluxcombiner::many
