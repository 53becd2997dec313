#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tonalyx {

// Everything the encoder produces for one file has to fit in this buffer.
inline constexpr std::size_t kEncodeBufferBytes = 2 * 1024 * 1024;

// Encodes mono float samples (full scale 1.0) at `sampleRate` as a mono
// 48 kHz, 32 kbit/s MP3 stream, held whole in one buffer of `bufferBytes`.
// On failure sends "failed to set parameters", "encoding failed" or "flush
// failed" (the last two also when the stream does not fit the buffer) and
// gives nothing; when no encoder instance can be made it gives nothing
// without a message. LAME itself is kept off the console.
std::optional<std::vector<unsigned char>> encodeMonoMp3(
    std::span<const float> samples, std::uint32_t sampleRate,
    std::size_t bufferBytes = kEncodeBufferBytes);

}  // namespace tonalyx
