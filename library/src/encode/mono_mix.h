#pragma once

#include <cstdint>

namespace tonalyx {

// The encoder's mono mix: sample i becomes (left + right) * 0.5 of frame i,
// added and halved in float, written in place, so afterwards the first
// `frames` entries of the buffer are the mono signal. Float and in place
// because the encoder takes float samples and holds no second copy of the
// audio; the key analysis keeps its own mixes (a float mean widened to double
// in KeyStream, a double mean in KeyFinder), whose results must not move.
// Mono input is left as it is; no other channel count reaches this (the MP3
// decoder gives one or two).
void meanOfStereoInFloatInPlace(float* samples, std::uint64_t frames,
                                std::uint32_t channels) noexcept;

}  // namespace tonalyx
