#pragma once

#include <memory>
#include <vector>

#include "decode/channel_roles.h"
#include "measurement.h"

namespace cli {

// loudness_lufs, the integrated loudness by BS.1770 (complete 400 ms blocks,
// gated on their exact powers, channels weighted by `roles` where known);
// with `levels`, also sample_peak and true_peak (linear), true_peak_dbtp,
// max_momentary_lufs, max_short_term_lufs and loudness_range_lu (EBU Tech
// 3342), and the peaks and gating blocks in the report's levels for the
// album and tag passes.
std::unique_ptr<Measurement> makeLoudnessMeasurement(bool levels,
                                                     std::vector<tonalyx::ChannelRole> roles);

}  // namespace cli
