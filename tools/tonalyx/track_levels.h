#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace cli {

// The numbers behind a file's report that the album and tag passes use.
struct TrackLevels {
  // The library's integrated loudness (LUFS), when a block was measured.
  std::optional<double> integratedLoudness;
  // 0..23, 24 for silence.
  std::optional<std::int32_t> keyCode;
  // Linear, full scale 1.0.
  double samplePeak = 0.0;
  double truePeak = 0.0;
  // Power of every 400 ms gating block, for gating an album together.
  std::vector<double> gatingBlockPowers;
};

}  // namespace cli
