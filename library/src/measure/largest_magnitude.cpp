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
// The lane maxima of one chunk, each lane running from 0 over its four
// values: a NaN is never larger, so it hides nothing and no lane is NaN.
inline Float4 chunkLanes(const float* chunk) {
  Float4 lanes{};
  for (std::size_t quarter = 0; quarter < 4; ++quarter) {
    lanes = larger(lanes, magnitudes(chunk + quarter * kLanes));
  }
  return lanes;
}
inline float largestLane(Float4 vector) {
  float largest = 0.0f;
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    largest = larger(largest, vector[lane]);
  }
  return largest;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TONALYX_AVX2_CHUNK_PEAKS 1
using Float8 = float __attribute__((vector_size(32)));
using Bits8 = std::uint32_t __attribute__((vector_size(32)));

// The chunkLanes of the chunk at `first` in the low half and of the chunk
// at `second` in the high half, each lane running from 0 as chunkLanes
// does. (By reference: a vector of eight floats changes the calling
// convention between builds.)
TONALYX_ALWAYS_INLINE void chunkPairLanes(Float8& lanes, const float* first, const float* second) {
  Float8 quarters[4];
  for (std::size_t q = 0; q < 4; ++q) {
    Float4 low;
    Float4 high;
    std::memcpy(&low, first + q * kLanes, sizeof low);
    std::memcpy(&high, second + q * kLanes, sizeof high);
    const Float8 both = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    Bits8 bits;
    std::memcpy(&bits, &both, sizeof bits);
    bits &= 0x7fffffffU;
    std::memcpy(&quarters[q], &bits, sizeof bits);
  }
  Float8 largest = {};
  for (const Float8& quarter : quarters) {
    largest = quarter > largest ? quarter : largest;
  }
  lanes = largest;
}

// Of two vectors of lane maxima, the larger of lanes 0 and 1, and of lanes
// 2 and 3, of each half of each: first's, second's, first's, second's.
TONALYX_ALWAYS_INLINE void largerOfPairs(Float8& result, const Float8& first,
                                         const Float8& second) {
  const Float8 even = __builtin_shufflevector(first, second, 0, 2, 8, 10, 4, 6, 12, 14);
  const Float8 odd = __builtin_shufflevector(first, second, 1, 3, 9, 11, 5, 7, 13, 15);
  result = odd > even ? odd : even;
}

// The peaks of eight chunks at a time, chunks j and j + 4 side by side; as
// their lanes hold no NaN, the pairs can be taken in any order: twice the
// larger of two neighbouring lanes, which leaves the eight peaks in chunk
// order. Returns the values done. Built for AVX2 alone and run where the
// CPU has it: without, vectors of eight floats would be two halves.
__attribute__((target("avx2"))) std::size_t eightChunksAtATime(const float* values,
                                                               std::size_t count,
                                                               float* peaks) noexcept {
  constexpr std::size_t kGroup = 8;
  std::size_t i = 0;
  for (; i + kGroup * kMagnitudeChunk <= count; i += kGroup * kMagnitudeChunk) {
    Float8 lanes[4];
    for (std::size_t j = 0; j < 4; ++j) {
      chunkPairLanes(lanes[j], values + i + j * kMagnitudeChunk,
                     values + i + (j + 4) * kMagnitudeChunk);
    }
    Float8 halves[2];
    largerOfPairs(halves[0], lanes[0], lanes[1]);
    largerOfPairs(halves[1], lanes[2], lanes[3]);
    Float8 result;
    largerOfPairs(result, halves[0], halves[1]);
    std::memcpy(peaks + i / kMagnitudeChunk, &result, sizeof result);
  }
  return i;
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
#ifdef TONALYX_AVX2_CHUNK_PEAKS
  if (cpuHasAvx2()) {
    i = eightChunksAtATime(values, count, peaks);
    peaks += i / kMagnitudeChunk;
  }
#endif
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
