#pragma once

#include <cstddef>
#include <cstdint>

#include "loudness/second_order_iir_filter.h"

namespace tonalyx {

// The meter's inner loop in one pass: reads channelCount channels of
// interleaved frames (stride floats apart), runs each sample through
// `shelf` then `highPass`, squares the result in single precision and adds
// it to sums[j]. Bit for bit the same as de-interleaving, filterBlock on
// each stage, squaring and summing in order; only the schedule differs
// (pairs of channels share one vector register; with AVX2, both stages of
// a pair, or of a channel left over, share one). channelCount must not
// exceed the channels either filter was prepared for.
void addKWeightedSquares(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                         const float* frames, std::size_t stride, std::size_t frameCount,
                         std::int32_t channelCount, double* sums);

}  // namespace tonalyx
