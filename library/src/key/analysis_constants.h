#pragma once

#include <array>

namespace tonalyx::keyfinder {

inline constexpr unsigned kOctaves = 6;
inline constexpr unsigned kSemitones = 12;
inline constexpr unsigned kBands = kOctaves * kSemitones;

// Spectral frames of the decimated signal and the step between them.
inline constexpr unsigned kFrameSize = 16384;
inline constexpr unsigned kHopSize = kFrameSize / 4;

// Equal-tempered centre frequency of each band in Hz, C1 first (A4 = 440 Hz),
// held to 15 significant digits so that every derived constant starts from
// the same table values.
const std::array<double, kBands>& bandFrequencies();

// The centre of the top band (B6), which sets the low-pass corner and the
// decimation factor.
inline double highestFrequency() { return bandFrequencies().back(); }

}  // namespace tonalyx::keyfinder
