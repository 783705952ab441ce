#pragma once

#include <string>
#include <string_view>

namespace fluxcombiner::fits {

// A file that replaces `target` only once it is complete: it is written under a fresh
// name in the target's directory and renamed over the target by commit(), so that a
// failure at any point leaves the target as it was and no partial file behind (the
// temporary file is removed unless committed). An existing target's permissions carry
// over to its replacement. Failures throw IoFailure naming the target.
class ReplacementFile {
 public:
  explicit ReplacementFile(std::string target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& target() const { return target_; }
  // The temporary file, for a writer that opens files by name.
  const std::string& temporary_name() const { return temporary_; }
  // Writes `bytes` as the whole contents of the temporary file.
  void write(std::string_view bytes);
  void commit();

 private:
  std::string target_;
  std::string temporary_;
  bool committed_ = false;
};

}  // namespace fluxcombiner::fits
