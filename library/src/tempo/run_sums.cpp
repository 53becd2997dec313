#include "tempo/run_sums.h"

#include <cstring>

#include "core/vector_clones.h"

namespace tonalyx::tempo {
namespace {

// The sums of consecutive runs of `count` values, with the common run
// lengths unrolled at compile time.
template <std::size_t kCount>
TONALYX_ALWAYS_INLINE void fixedRunSums(const float* values, std::size_t runs, float* sums) {
  for (std::size_t r = 0; r < runs; ++r) {
    const float* run = values + r * kCount;
    float sum = 0.0f;
    for (std::size_t k = 0; k < kCount; ++k) {
      sum += run[k];
    }
    sums[r] = sum;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TONALYX_AVX2_RUN_SUMS 1
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));

// Four values from `low` in the low half, four from `high` in the high half
// (passed by reference: a vector of eight floats changes the calling
// convention between the builds).
TONALYX_ALWAYS_INLINE void loadHalves(Float8& halves, const float* low, const float* high) {
  Float4 first;
  Float4 second;
  std::memcpy(&first, low, sizeof first);
  std::memcpy(&second, high, sizeof second);
  halves = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Adds four columns onto `sum`: rows[i] holds values k..k+3 of run i in its
// low half and of run i + 4 in its high half; each half is transposed, so
// that column k holds value k of run r in lane r, and the columns are added
// in order.
TONALYX_ALWAYS_INLINE void addColumns(const Float8 (&rows)[4], Float8& sum) {
  const Float8 pairs01 = __builtin_shufflevector(rows[0], rows[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const Float8 pairs23 = __builtin_shufflevector(rows[2], rows[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const Float8 later01 = __builtin_shufflevector(rows[0], rows[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const Float8 later23 = __builtin_shufflevector(rows[2], rows[3], 2, 10, 3, 11, 6, 14, 7, 15);
  sum += __builtin_shufflevector(pairs01, pairs23, 0, 1, 8, 9, 4, 5, 12, 13);
  sum += __builtin_shufflevector(pairs01, pairs23, 2, 3, 10, 11, 6, 7, 14, 15);
  sum += __builtin_shufflevector(later01, later23, 0, 1, 8, 9, 4, 5, 12, 13);
  sum += __builtin_shufflevector(later01, later23, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Runs of eight values (four stereo frames, the decimation of 44.1 and
// 48 kHz), eight runs at a time across the lanes of a vector: each lane
// adds its own run's values in the run's order, so every sum keeps the
// bits of the one-run-at-a-time loop. Built for AVX2 alone and run where
// the CPU has it: without, the compiler already turns that loop into four
// runs at a time, faster than eight-float vectors made of two halves.
__attribute__((target("avx2"))) void runSumsOfEight(const float* values, std::size_t runs,
                                                    float* sums) {
  constexpr std::size_t kRuns = 8;
  constexpr std::size_t kRunValues = 8;
  std::size_t r = 0;
  for (; r + kRuns <= runs; r += kRuns) {
    const float* block = values + r * kRunValues;
    Float8 firstHalves[4];
    Float8 secondHalves[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const float* low = block + i * kRunValues;
      const float* high = block + (i + 4) * kRunValues;
      loadHalves(firstHalves[i], low, high);
      loadHalves(secondHalves[i], low + 4, high + 4);
    }
    Float8 sum = {};
    addColumns(firstHalves, sum);
    addColumns(secondHalves, sum);
    std::memcpy(sums + r, &sum, sizeof sum);
  }
  fixedRunSums<kRunValues>(values + r * kRunValues, runs - r, sums + r);
}
#endif

}  // namespace

float sumOf(const float* values, std::size_t count) {
  Lanes sum;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (std::size_t k = 0; k < 4; ++k) {
      sum.lane[k] += values[i + k];
    }
  }
  for (; i < count; ++i) {
    sum.lane[0] += values[i];
  }
  return sum.total();
}

void runSums(const float* values, std::size_t count, std::size_t runs, float* sums) {
  switch (count) {
    case 4:
      return fixedRunSums<4>(values, runs, sums);
    case 6:
      return fixedRunSums<6>(values, runs, sums);
    case 8:
#ifdef TONALYX_AVX2_RUN_SUMS
      if (cpuHasAvx2()) {
        return runSumsOfEight(values, runs, sums);
      }
#endif
      return fixedRunSums<8>(values, runs, sums);
    case 9:
      return fixedRunSums<9>(values, runs, sums);
    case 16:
      return fixedRunSums<16>(values, runs, sums);
    default:
      for (std::size_t r = 0; r < runs; ++r) {
        sums[r] = sumOf(values + r * count, count);
      }
  }
}

}  // namespace tonalyx::tempo
