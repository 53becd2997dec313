#pragma once

#include <cstddef>
#include <span>

namespace tonalyx::keyfinder {

// out[o] = sum over k of taps[k] * x[o * stride + k] for o < count, each sum
// started at zero and added in tap order, so that the result does not
// depend on how the work is scheduled. The input comes split into its
// `stride` phases: x[m·stride + p] is phases[p · phaseLength + m], so that
// the inputs a tap reads for neighbouring outputs lie side by side. Reads
// each phase that a tap uses up to entry
// phaseOutputs(count) + (taps.size() - 1) / stride - 1; what lies past the
// inputs of the last output only feeds sums that are dropped.
void convolvePhases(std::span<const double> taps, const double* phases, std::size_t phaseLength,
                    std::size_t stride, std::size_t count, double* out) noexcept;

// How many outputs convolvePhases computes for `count`: whole groups of the
// outputs it computes side by side.
std::size_t phaseOutputs(std::size_t count) noexcept;

}  // namespace tonalyx::keyfinder
