#pragma once

#include "loudness/second_order_iir_filter.h"

namespace tonalyx {

// K-weighting at 48 kHz: a high-frequency shelf, then a high-pass. The filter
// derives the coefficients for other rates from these.
inline constexpr SecondOrderIIRFilter::Coefficients kShelfAt48k{
    1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
inline constexpr SecondOrderIIRFilter::Coefficients kHighPassAt48k{
    1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};

}  // namespace tonalyx
