#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fluxcombiner::fits {

// Writes `bytes` as the whole contents of the file `target` by the rules the tool writes
// its result by (record_io's ReplacementFile): a regular file or a name not yet taken is
// replaced only once the bytes are all written, with the old file's owner and mode; a
// symbolic link keeps pointing where it did; a file with other hard links, a FIFO or a
// device is written in place. A failure leaves a replaced file as it was and nothing
// beside it, and throws IoFailure naming the target.
void write_file_replacing(const std::string& target, std::string_view bytes);

// Fails, naming `output`, where it is an existing file that is also one of `inputs` (the
// same device and inode, whatever the spelling, through symbolic and hard links): no
// command writes over a file it reads (import, export, combine, stack). Called before
// anything is read.
void refuse_output_over_input(const std::string& output, const std::vector<std::string>& inputs);

}  // namespace fluxcombiner::fits
