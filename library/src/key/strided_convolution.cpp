#include "key/strided_convolution.h"

#include <algorithm>
#include <cstring>

#include "core/vector_clones.h"

namespace tonalyx::keyfinder {
namespace {

#if defined(__GNUC__) || defined(__clang__)
#define TONALYX_VECTOR_TYPES 1
// Outputs computed side by side, each with its own running sum, so that the
// sums do not wait on one another: enough of them to keep the adder busy.
constexpr std::size_t kVectorLanes = 64;
// Eight outputs' sums in one vector (one register with AVX-512, two or four
// on narrower CPUs); each lane does plain IEEE arithmetic.
using Double8 = double __attribute__((vector_size(64)));
constexpr std::size_t kDoublesPerVector = sizeof(Double8) / sizeof(double);

// Calls visit(k, offset) for every tap k in order, with the offset in the
// phases of the input that tap reads for output 0 (phase k mod stride,
// entry k / stride), counted up without dividing or multiplying.
template <typename Visit>
TONALYX_ALWAYS_INLINE void forEachTapInput(std::size_t tapCount, std::size_t stride,
                                           std::size_t phaseLength, Visit visit) {
  std::size_t phase = 0;
  std::size_t entry = 0;
  std::size_t offset = 0;
  for (std::size_t k = 0; k < tapCount; ++k) {
    visit(k, offset);
    offset += phaseLength;
    if (++phase == stride) {
      phase = 0;
      offset = ++entry;
    }
  }
}

// The outputs in whole groups of kVectorLanes; the last group's lanes past
// `count` are computed and dropped.
TONALYX_WIDE_VECTOR_CLONES
void convolveGroupsOfPhases(std::span<const double> taps, const double* phases,
                            std::size_t phaseLength, std::size_t stride, std::size_t count,
                            double* out) noexcept {
  constexpr std::size_t kVectors = kVectorLanes / kDoublesPerVector;
  for (std::size_t o = 0; o < count; o += kVectorLanes) {
    Double8 sums[kVectors];
    for (Double8& sum : sums) {
      sum = Double8{};
    }
    forEachTapInput(taps.size(), stride, phaseLength, [&](std::size_t k, std::size_t offset) {
      const Double8 tap = Double8{} + taps[k];
      const double* inputs = phases + offset + o;
      for (std::size_t v = 0; v < kVectors; ++v) {
        Double8 input;
        std::memcpy(&input, inputs + v * kDoublesPerVector, sizeof input);
        sums[v] += tap * input;
      }
    });
    if (count - o >= kVectorLanes) {
      for (std::size_t v = 0; v < kVectors; ++v) {
        std::memcpy(out + o + v * kDoublesPerVector, &sums[v], sizeof sums[v]);
      }
    } else {
      std::memcpy(out + o, sums, (count - o) * sizeof(double));
    }
  }
}
#endif

}  // namespace

std::size_t phaseOutputs(std::size_t count) noexcept {
#ifdef TONALYX_VECTOR_TYPES
  return (count + kVectorLanes - 1) / kVectorLanes * kVectorLanes;
#else
  return count;
#endif
}

void convolvePhases(std::span<const double> taps, const double* phases, std::size_t phaseLength,
                    std::size_t stride, std::size_t count, double* out) noexcept {
  if (count == 0 || taps.empty()) {
    std::fill(out, out + count, 0.0);
    return;
  }
#ifdef TONALYX_VECTOR_TYPES
  convolveGroupsOfPhases(taps, phases, phaseLength, stride, count, out);
#else
  for (std::size_t o = 0; o < count; ++o) {
    double sum = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      sum += taps[k] * phases[(k % stride) * phaseLength + o + k / stride];
    }
    out[o] = sum;
  }
#endif
}

}  // namespace tonalyx::keyfinder
