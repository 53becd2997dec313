#pragma once

#include <cstdint>

namespace tonalyx {

// Turns interleaved stereo into mono in place: sample i becomes the float
// average of frame i's two samples, so afterwards the first `frames` entries
// of the buffer are the mono signal. Mono input is left as it is; no other
// channel count reaches this (the MP3 decoder gives one or two).
void mixToMonoInPlace(float* samples, std::uint64_t frames, std::uint32_t channels) noexcept;

}  // namespace tonalyx
