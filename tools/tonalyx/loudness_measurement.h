#pragma once

#include <memory>

#include "measurement.h"

namespace cli {

// loudness_lufs, the value intgLoudness returns; with `levels`, also
// sample_peak and true_peak (linear), true_peak_dbtp, max_momentary_lufs,
// max_short_term_lufs and loudness_range_lu, and the peaks and gating blocks
// in the report's levels for the album and tag passes. The level measures
// share the integrated-loudness meter's K-weighting.
std::unique_ptr<Measurement> makeLoudnessMeasurement(bool levels);

}  // namespace cli
