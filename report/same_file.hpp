#pragma once

// Whether two names lead to one file.

#include <string>

namespace fluxcombiner::report {

// True when both names exist and are the same file (the same device and inode, through
// links and other spellings); false when either cannot be looked up. Relative names are
// looked up in `directory` (a directory handle, or AT_FDCWD), or in the working directory.
bool same_existing_file(int directory, const std::string& a, const std::string& b);
bool same_existing_file(const std::string& a, const std::string& b);

// True when both names are the same entry of one directory, whether or not that entry
// exists: the same last name in directories that are one (the same device and inode).
// A name that ends in a slash, ".", ".." or nothing names no entry.
bool same_entry(const std::string& a, const std::string& b);

}  // namespace fluxcombiner::report
