#include "key/finite_values.h"

#include <array>
#include <cstddef>

#include "core/vector_clones.h"

namespace tonalyx::keyfinder {
namespace {

// x - x is +0 for any finite x and NaN for an infinity or a NaN, and a sum
// that meets a NaN stays NaN; sums of +0 stay +0. Several running sums let
// the additions go side by side.
TONALYX_VECTOR_CLONES
bool allFiniteIn(const double* values, std::size_t count) noexcept {
  constexpr std::size_t kLanes = 8;
  std::array<double, kLanes> probes{};
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      probes[k] += values[i + k] - values[i + k];
    }
  }
  for (; i < count; ++i) {
    probes[0] += values[i] - values[i];
  }
  double total = 0.0;
  for (const double probe : probes) {
    total += probe;
  }
  return total == 0.0;
}

}  // namespace

bool allFinite(std::span<const double> values) noexcept {
  return allFiniteIn(values.data(), values.size());
}

}  // namespace tonalyx::keyfinder
