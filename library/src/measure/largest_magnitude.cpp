#include "measure/largest_magnitude.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/vector_clones.h"

namespace tonalyx {
namespace {

// `candidate` when it is larger; a NaN candidate never is.
inline float larger(float current, float candidate) {
  return candidate > current ? candidate : current;
}

// The magnitude by clearing the sign bit, one instruction; a NaN stays a
// NaN, and a zero of either sign is never larger than the 0 that every
// maximum starts from.
inline float magnitude(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bits &= 0x7fffffffU;
  float result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

#if defined(__GNUC__) || defined(__clang__)
#define TONALYX_VECTOR_TYPES 1
using Float4 = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Float4) / sizeof(float);

using Bits4 = std::uint32_t __attribute__((vector_size(16)));

// Element-wise magnitude and maximum: each lane keeps exactly what the
// scalar code would, a NaN never being larger. The magnitude clears the
// sign bit, one instruction; a NaN stays a NaN, and a zero of either sign
// is never larger than the 0 that every maximum starts from.
inline Float4 magnitudes(const float* values) {
  Bits4 bits;
  std::memcpy(&bits, values, sizeof bits);
  const Bits4 magnitude = bits & 0x7fffffffU;
  Float4 result;
  std::memcpy(&result, &magnitude, sizeof result);
  return result;
}
inline Float4 larger(Float4 current, Float4 candidate) {
  return candidate > current ? candidate : current;
}
// The lane maxima of one chunk: the larger of its first and second vectors,
// and of its third and fourth, then the larger of those.
inline Float4 chunkLanes(const float* chunk) {
  const Float4 low = larger(magnitudes(chunk), magnitudes(chunk + kLanes));
  const Float4 high = larger(magnitudes(chunk + 2 * kLanes), magnitudes(chunk + 3 * kLanes));
  return larger(low, high);
}
inline float largestLane(Float4 vector) {
  float largest = 0.0f;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    largest = larger(largest, vector[lane]);
  }
  return largest;
}
#endif

}  // namespace

TONALYX_VECTOR_CLONES
float largestMagnitude(const float* values, std::size_t count) noexcept {
  // Running maxima side by side, which each build keeps in as many vector
  // registers as its vectors need (four of eight floats with AVX2, eight of
  // four without), so that the comparisons overlap; the maximum does not
  // depend on the order it is taken in.
  constexpr std::size_t kRunning = 32;
  float largest = 0.0f;
  std::size_t i = 0;
  if (count >= kRunning) {
    float running[kRunning] = {};
    for (; i + kRunning <= count; i += kRunning) {
      for (std::size_t k = 0; k < kRunning; ++k) {
        running[k] = larger(running[k], magnitude(values[i + k]));
      }
    }
    for (const float value : running) {
      largest = larger(largest, value);
    }
  }
  for (; i < count; ++i) {
    largest = larger(largest, std::fabs(values[i]));
  }
  return largest;
}

void largestMagnitudesPerChunk(const float* values, std::size_t count, float* peaks) noexcept {
  std::size_t i = 0;
#ifdef TONALYX_VECTOR_TYPES
  static_assert(kMagnitudeChunk == 4 * kLanes);
  // Four chunks at a time: their lane maxima transposed, so that the last
  // step, taken lane by lane from 0 in lane order as largestLane takes it,
  // gives all four peaks in one vector.
  for (; i + kLanes * kMagnitudeChunk <= count; i += kLanes * kMagnitudeChunk) {
    Float4 chunks[kLanes];
    for (std::size_t c = 0; c < kLanes; ++c) {
      chunks[c] = chunkLanes(values + i + c * kMagnitudeChunk);
    }
    const Float4 lows01 = __builtin_shufflevector(chunks[0], chunks[1], 0, 4, 1, 5);
    const Float4 highs01 = __builtin_shufflevector(chunks[0], chunks[1], 2, 6, 3, 7);
    const Float4 lows23 = __builtin_shufflevector(chunks[2], chunks[3], 0, 4, 1, 5);
    const Float4 highs23 = __builtin_shufflevector(chunks[2], chunks[3], 2, 6, 3, 7);
    Float4 result = Float4{};
    result = larger(result, __builtin_shufflevector(lows01, lows23, 0, 1, 4, 5));
    result = larger(result, __builtin_shufflevector(lows01, lows23, 2, 3, 6, 7));
    result = larger(result, __builtin_shufflevector(highs01, highs23, 0, 1, 4, 5));
    result = larger(result, __builtin_shufflevector(highs01, highs23, 2, 3, 6, 7));
    std::memcpy(peaks, &result, sizeof result);
    peaks += kLanes;
  }
  for (; i + kMagnitudeChunk <= count; i += kMagnitudeChunk) {
    *peaks++ = largestLane(chunkLanes(values + i));
  }
#endif
  for (; i < count; i += kMagnitudeChunk) {
    *peaks++ = largestMagnitude(values + i, std::min(kMagnitudeChunk, count - i));
  }
}

}  // namespace tonalyx
