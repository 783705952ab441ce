#pragma once

// The rule by which Linux's fs.protected_symlinks keeps a process from following a
// symbolic link that another user planted in a directory every user may write to, done
// here for every program of the project, whether or not the system enables it: a link
// that lies in a sticky directory writable by all is followed only when its owner is the
// follower (the process's effective user) or the directory's owner. So a run as root
// over users' directories cannot be led, through a link in /tmp, to read or replace a
// file that only root may touch.

#include <sys/types.h>

namespace fluxcombiner {

// Whether the symbolic link `name` (seen from `directory`, a directory handle or
// AT_FDCWD) is one the rule keeps from being followed. False for anything that is not a
// symbolic link, and for a link that cannot be examined (opening it then fails anyway).
bool is_protected_link(int directory, const char* name) noexcept;

// Whether opening `name` would follow, at its last component, a symbolic link the rule
// keeps from being followed: the link itself, or any link it leads through (each taken
// in the directory that holds it), up to 40 of them, as the kernel follows in one lookup.
// The directories on the way are not examined.
bool leads_through_protected_link(int directory, const char* name) noexcept;

// openat(directory, name, flags, mode), except that a name leading through a symbolic
// link the rule keeps from being followed fails with EACCES, as the kernel's rule would.
// For a name that is not a symbolic link this is one openat.
int open_unless_protected(int directory, const char* name, int flags, mode_t mode = 0) noexcept;

}  // namespace fluxcombiner
