#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "core/sample_buffer.h"

namespace tonalyx {

// Rewrites an MP3 file in place as a trimmed mono 48 kHz 32 kbit/s MP3.
// First settles what calls that died left in the file's folder, so that a
// file they left torn is read as its original. 0 on success, 1 on failure.
// May throw (memory); the export turns that into 1.
std::int32_t encodeAudioFile(const char* path);

// Turns the kept mono samples (at the given rate) into the new file's bytes,
// or nothing after sending its own message. encodeMonoMp3 is the real one.
using MonoMp3Encoder = std::function<std::optional<std::vector<unsigned char>>(
    std::span<const float> kept, std::uint32_t sampleRate)>;

// The part of encodeAudioFile after decoding: mixes `audio` to mono in its own
// buffer, trims the quiet lead-in and tail, encodes what is kept with
// `encode` and replaces the file at `path` with the result, unless the file
// is no longer the one `asRead` (its status before it was decoded)
// describes.
std::int32_t rewriteTrimmedMono(const char* path, DecodedAudio audio, const MonoMp3Encoder& encode,
                                const struct stat* asRead = nullptr);

}  // namespace tonalyx
