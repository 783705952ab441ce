#pragma once

#include <spawn.h>

namespace fluxcombiner::many {

// The attributes of a child this program starts (posix_spawn): no signal blocked, as the
// child would be if started from a shell, though this program's threads block the ones it
// waits for; every signal this program handles, waits for or ignores (SIGPIPE, SIGXFSZ)
// back at its default; and, where `own_group`, a process group of its own, so that an
// interrupt from the terminal reaches this program alone and it stops the child itself.
class ChildAttributes {
 public:
  explicit ChildAttributes(bool own_group) noexcept;
  ~ChildAttributes();
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;

  const posix_spawnattr_t* get() const noexcept { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace fluxcombiner::many
