#pragma once

#include <optional>

#include "core/sample_buffer.h"
#include "decode/block_reader.h"

namespace tonalyx {

// Reads every remaining frame of `reader` into one malloc'd buffer. Empty when
// reading fails or memory runs out.
std::optional<DecodedAudio> readWholeFile(BlockReader& reader) noexcept;

}  // namespace tonalyx
