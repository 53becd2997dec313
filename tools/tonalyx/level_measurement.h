#pragma once

#include <memory>

#include "measurement.h"

namespace cli {

// sample_peak and true_peak (linear), true_peak_dbtp, max_momentary_lufs,
// max_short_term_lufs and loudness_range_lu; also keeps the peaks and the
// gating blocks in the report's levels for the album and tag passes.
std::unique_ptr<Measurement> makeLevelMeasurement();

}  // namespace cli
