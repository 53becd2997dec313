#include "key/strided_convolution.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/vector_clones.h"

namespace tonalyx::keyfinder {
namespace {

// Outputs computed side by side, each with its own running sum, so that the
// sums do not wait on one another: enough of them to keep the adder busy
// when their inputs come as vectors, fewer when each is loaded alone.
constexpr std::size_t kVectorLanes = 64;
constexpr std::size_t kLanes = 8;

#if defined(__GNUC__) || defined(__clang__)
#define TONALYX_VECTOR_TYPES 1
// Eight outputs' sums in one vector (one register with AVX-512, two or four
// on narrower CPUs); each lane does plain IEEE arithmetic.
using Double8 = double __attribute__((vector_size(64)));
constexpr std::size_t kDoublesPerVector = sizeof(Double8) / sizeof(double);
#endif

// Neighbouring outputs read inputs `stride` apart. Split into its `stride`
// phases (phase p holds x[p], x[stride + p], x[2·stride + p], ...), the
// input a tap reads for neighbouring outputs lies side by side, and the
// lanes load it as one vector. Outputs are done in chunks whose phases fit a
// buffer on the stack; larger strides take the direct route.
constexpr std::size_t kChunkOutputs = 128;
static_assert(kChunkOutputs % kVectorLanes == 0);
constexpr std::size_t kPhaseBufferSize = 4096;

TONALYX_WIDE_VECTOR_CLONES
void convolveDirect(std::span<const double> taps, const double* x, std::size_t count,
                    std::size_t stride, double* out) noexcept {
  std::size_t o = 0;
  for (; o + kLanes <= count; o += kLanes) {
    const double* base = x + o * stride;
    std::array<double, kLanes> sums{};
    for (std::size_t k = 0; k < taps.size(); ++k) {
      const double tap = taps[k];
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        sums[lane] += tap * base[lane * stride + k];
      }
    }
    std::copy(sums.begin(), sums.end(), out + o);
  }
  for (; o < count; ++o) {
    const double* base = x + o * stride;
    double sum = 0.0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      sum += taps[k] * base[k];
    }
    out[o] = sum;
  }
}

#ifdef TONALYX_VECTOR_TYPES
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

// One chunk of at most kChunkOutputs outputs, its input first split into
// phases in a buffer on the stack; zeros stand beyond the last input.
void convolveChunkByPhases(std::span<const double> taps, const double* x, std::size_t count,
                           std::size_t stride, double* out) noexcept {
  const std::size_t phaseLength = phaseOutputs(count) + (taps.size() - 1) / stride + 1;
  const std::size_t last = (count - 1) * stride + taps.size() - 1;
  std::array<double, kPhaseBufferSize> phases;
  for (std::size_t p = 0; p < stride; ++p) {
    double* phase = phases.data() + p * phaseLength;
    const std::size_t inside = p <= last ? std::min(phaseLength, (last - p) / stride + 1) : 0;
    const double* input = x + p;
    // Unrolled, so that the loop's own counting does not outweigh the copy.
#pragma GCC unroll 8
    for (std::size_t m = 0; m < inside; ++m) {
      phase[m] = input[m * stride];
    }
    std::fill(phase + inside, phase + phaseLength, 0.0);
  }
  convolveGroupsOfPhases(taps, phases.data(), phaseLength, stride, count, out);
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

void convolveStrided(std::span<const double> taps, const double* x, std::size_t count,
                     std::size_t stride, double* out) noexcept {
  if (count == 0 || taps.empty()) {
    std::fill(out, out + count, 0.0);
    return;
  }
#ifdef TONALYX_VECTOR_TYPES
  // Long chunks copy less of the input twice; high rates' strides take
  // shorter ones to fit the buffer.
  for (const std::size_t chunk : {kChunkOutputs, kVectorLanes}) {
    const std::size_t phaseLength = chunk + (taps.size() - 1) / stride + 1;
    if (stride * phaseLength <= kPhaseBufferSize) {
      for (std::size_t first = 0; first < count; first += chunk) {
        convolveChunkByPhases(taps, x + first * stride, std::min(chunk, count - first), stride,
                              out + first);
      }
      return;
    }
  }
#endif
  convolveDirect(taps, x, count, stride, out);
}

}  // namespace tonalyx::keyfinder
