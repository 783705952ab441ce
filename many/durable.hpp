#pragma once

// Making a batch's results durable: once its runs are done, each file system that holds
// one of its directories or its logs is flushed to its disk (syncfs), so that a batch
// that reports success has results that survive a power loss.

#include <string>

#include "many/batch.hpp"

namespace fluxcombiner::many {

// Flushes, once each, the file systems of the directories of `batch` and of its logs
// (`logs`, when not empty). Returns an empty text, or the message of the first
// file system that could not be flushed ("cannot flush the file system of DIR to its
// disk: REASON").
std::string flush_file_systems(const Batch& batch, const std::string& logs = {});

}  // namespace fluxcombiner::many
