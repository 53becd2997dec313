#pragma once

#include <cstddef>

namespace tonalyx::tempo {

// Sums in four lanes, which the compiler turns into vector additions.
struct Lanes {
  float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float total() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
};

// The sum of `count` values, taken in four interleaved lanes (values 0, 4,
// 8... in the first) that are then added as (0 + 1) + (2 + 3).
float sumOf(const float* values, std::size_t count);

// sums[r] for each of `runs` consecutive runs of `count` values. For the
// run lengths 4, 6, 8, 9 and 16, run r's values are added one after another
// from the first, onto 0; other lengths are summed as sumOf sums them.
void runSums(const float* values, std::size_t count, std::size_t runs, float* sums);

}  // namespace tonalyx::tempo
