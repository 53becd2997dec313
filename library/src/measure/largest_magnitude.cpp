#include "measure/largest_magnitude.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonalyx {
namespace {

// `candidate` when it is larger; a NaN candidate never is.
inline float larger(float current, float candidate) {
  return candidate > current ? candidate : current;
}

#if defined(__GNUC__) || defined(__clang__)
#define TONALYX_VECTOR_TYPES 1
using Float4 = float __attribute__((vector_size(16)));
constexpr std::size_t kLanes = sizeof(Float4) / sizeof(float);

// Element-wise magnitude and maximum: each lane keeps exactly what the
// scalar code would, a NaN never being larger.
inline Float4 magnitudes(const float* values) {
  Float4 chunk;
  std::memcpy(&chunk, values, sizeof chunk);
  return chunk < 0.0f ? -chunk : chunk;
}
inline Float4 larger(Float4 current, Float4 candidate) {
  return candidate > current ? candidate : current;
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

float largestMagnitude(const float* values, std::size_t count) noexcept {
  float largest = 0.0f;
  std::size_t i = 0;
#ifdef TONALYX_VECTOR_TYPES
  // Running maxima side by side in vector registers, four of them so that
  // the comparisons overlap; the maximum does not depend on the order it is
  // taken in.
  constexpr std::size_t kVectors = 4;
  Float4 lanes[kVectors] = {};
  for (; i + kLanes * kVectors <= count; i += kLanes * kVectors) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      lanes[v] = larger(lanes[v], magnitudes(values + i + v * kLanes));
    }
  }
  largest = largestLane(larger(larger(lanes[0], lanes[1]), larger(lanes[2], lanes[3])));
#endif
  for (; i < count; ++i) {
    largest = larger(largest, std::fabs(values[i]));
  }
  return largest;
}

void largestMagnitudesPerChunk(const float* values, std::size_t count, float* peaks) noexcept {
  std::size_t i = 0;
#ifdef TONALYX_VECTOR_TYPES
  static_assert(kMagnitudeChunk == 4 * kLanes);
  for (; i + kMagnitudeChunk <= count; i += kMagnitudeChunk) {
    const Float4 low = larger(magnitudes(values + i), magnitudes(values + i + kLanes));
    const Float4 high =
        larger(magnitudes(values + i + 2 * kLanes), magnitudes(values + i + 3 * kLanes));
    *peaks++ = largestLane(larger(low, high));
  }
#endif
  for (; i < count; i += kMagnitudeChunk) {
    *peaks++ = largestMagnitude(values + i, std::min(kMagnitudeChunk, count - i));
  }
}

}  // namespace tonalyx
