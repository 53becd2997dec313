#include "measure/largest_magnitude.h"

#include <cmath>
#include <cstring>

namespace tonalyx {
namespace {

// `candidate` when it is larger; a NaN candidate never is.
inline float larger(float current, float candidate) {
  return candidate > current ? candidate : current;
}

}  // namespace

float largestMagnitude(const float* values, std::size_t count) noexcept {
  float largest = 0.0f;
  std::size_t i = 0;
#if defined(__GNUC__) || defined(__clang__)
  // Running maxima side by side in vector registers (four of them, so that
  // the comparisons overlap); the comparison and the choice are
  // element-wise, so each lane keeps exactly what the scalar loop would, and
  // the maximum does not depend on the order it is taken in.
  using Float4 = float __attribute__((vector_size(16)));
  constexpr std::size_t kLanes = sizeof(Float4) / sizeof(float);
  constexpr std::size_t kVectors = 4;
  Float4 lanes[kVectors] = {};
  for (; i + kLanes * kVectors <= count; i += kLanes * kVectors) {
    for (std::size_t v = 0; v < kVectors; ++v) {
      Float4 chunk;
      std::memcpy(&chunk, values + i + v * kLanes, sizeof chunk);
      const Float4 magnitude = chunk < 0.0f ? -chunk : chunk;
      lanes[v] = magnitude > lanes[v] ? magnitude : lanes[v];
    }
  }
  Float4 all = lanes[0];
  for (std::size_t v = 1; v < kVectors; ++v) {
    all = lanes[v] > all ? lanes[v] : all;
  }
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    largest = larger(largest, all[lane]);
  }
#endif
  for (; i < count; ++i) {
    largest = larger(largest, std::fabs(values[i]));
  }
  return largest;
}

}  // namespace tonalyx
