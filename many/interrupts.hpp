#pragma once

// The signals that interrupt a batch (SIGINT, SIGTERM, SIGHUP), taken by the thread that
// leads the batch alone: every thread of the process blocks them, and the leader waits
// for them with a timeout, so that it can also redraw the progress line.

#include <signal.h>

#include <chrono>

namespace fluxcombiner::many {

class InterruptWatch {
 public:
  // Blocks the signals in this thread and every thread it starts after this, and
  // SIGUSR1 (wake_leader) and SIGCHLD too. `quiet`: note_interrupt prints nothing.
  explicit InterruptWatch(bool quiet = false);
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  enum class Event { timeout, interrupt, wake, child };
  // Waits at most `timeout` for one of the signals.
  Event wait(std::chrono::milliseconds timeout);
  // Prints the message of an interrupt and returns how many there were so far.
  // `stops_runs`: the first interrupt stops the runs under way (the runs in process).
  int note_interrupt(bool stops_runs = false);
  int interrupts() const noexcept { return interrupts_; }
  // Wakes the leader's wait (from any thread).
  void wake_leader() noexcept;

 private:
  sigset_t set_{};
  pthread_t leader_;
  int interrupts_ = 0;
  bool quiet_;
};

}  // namespace fluxcombiner::many
