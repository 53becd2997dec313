#pragma once

#include <cstdint>
#include <memory>

#include "key_names.h"
#include "measurement.h"

namespace cli {

// channels, sample_rate, frames, duration_s and peak_dbfs, as `info` reports
// them from decodeAudio.
std::unique_ptr<Measurement> makeInfoMeasurement();

// key (in the given notation), camelot and key_code, from the code
// detectKey returns for the opening maxSeconds (0: all).
std::unique_ptr<Measurement> makeKeyMeasurement(std::uint32_t maxSeconds, KeyNotation notation);

}  // namespace cli
