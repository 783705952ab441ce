#pragma once

// Whether two names lead to one file.

#include <string>

namespace fluxcombiner::report {

// True when both names exist and are the same file (the same device and inode, through
// links and other spellings); false when either cannot be looked up.
bool same_existing_file(const std::string& a, const std::string& b);

}  // namespace fluxcombiner::report
