#pragma once

#include <array>

namespace tonalyx::keyfinder {

inline constexpr unsigned octaves = 6;
inline constexpr unsigned semitones = 12;
inline constexpr unsigned bands = octaves * semitones;

// Spectral frames of the decimated signal and the step between them.
inline constexpr unsigned frameSize = 16384;
inline constexpr unsigned hopSize = frameSize / 4;

// Equal-tempered centre frequency of each band in Hz, C1 first (A4 = 440 Hz),
// held to 15 significant digits so that every derived constant starts from
// the same table values.
const std::array<double, bands>& bandFrequencies();

// The centre of the top band (B6), which sets the low-pass corner and the
// decimation factor.
inline double highestFrequency() { return bandFrequencies().back(); }

}  // namespace tonalyx::keyfinder
