#pragma once

#include <cstddef>
#include <cstdint>

#include "loudness/second_order_iir_filter.h"

namespace tonalyx {

// The fused K-weighting pass for the channel pair first, first + 1 on CPUs
// with AVX2: one four-lane vector holds both channels of the shelf and both
// of the high-pass, the high-pass running a few frames behind the shelf so
// that neither recursion waits for the other. Adds the squares to
// sums[first] and sums[first + 1] exactly as addKWeightedSquares does, bit
// for bit. Returns false, having done nothing, when the CPU lacks AVX2 or the
// block is too short to be worth it.
bool addPairKWeightedSquaresStaggered(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                                      const float* frames, std::size_t stride,
                                      std::size_t frameCount, std::int32_t first, double* sums);

// The same for the single channel `channel`: its shelf and its high-pass
// share one two-lane vector, the high-pass again a few frames behind.
bool addChannelKWeightedSquaresStaggered(SecondOrderIIRFilter& shelf,
                                         SecondOrderIIRFilter& highPass, const float* frames,
                                         std::size_t stride, std::size_t frameCount,
                                         std::int32_t channel, double* sums);

}  // namespace tonalyx
