/*
 * Runs the two K-weighting stages over interleaved frames and adds each channel's squared output
 * to its running sum. Channels are taken in pairs while two remain, then singly. Each group goes
 * first to the staggered AVX2 routine and, if that declines, to a portable loop written once over
 * lane operations for one or two channels. Filter state is read from the two filter objects before
 * a group and written back after it, so consecutive calls continue one stream.
 */
#include "loudness/k_weighting_pass.h"

#include <cstring>

#include "loudness/staggered_k_weighting.h"

namespace tonalyx {
namespace {

// How one sample of a group of channels is loaded, narrowed and widened:
// Lanes = 1 works on plain scalars, Lanes = 2 on two-lane vectors.
template <int Lanes>
struct LaneOps;

template <>
struct LaneOps<1> {
  using Wide = double;
  using Narrow = float;
  static Wide broadcast(double value) { return value; }
  static Narrow load(const float* frame) { return *frame; }
  static Wide widen(Narrow value) { return static_cast<double>(value); }
  static Narrow flushToNarrow(Wide y) { return SecondOrderIIRFilter::flushToFloat(y); }
  static double lane(Wide value, int) { return value; }
  static void setLane(Wide& value, int, double x) { value = x; }
};

// Two channels side by side, where the compiler offers generic vectors.
// Each lane does plain IEEE double arithmetic, so a lane computes exactly
// what the scalar code computes for its channel.
#if defined(__GNUC__) || defined(__clang__)
#define TONALYX_CHANNEL_PAIRS 1
using Double2 = double __attribute__((vector_size(16)));
using Float2 = float __attribute__((vector_size(8)));

template <>
struct LaneOps<2> {
  using Wide = Double2;
  using Narrow = Float2;
  static Wide broadcast(double value) { return Wide{value, value}; }
  // Copies two neighbouring floats, the same frame's samples of two channels. The copy makes no
  // demand on alignment, which matters because a frame may start at any float.
  static Narrow load(const float* frame) {
    Narrow value;
    std::memcpy(&value, frame, sizeof value);
    return value;
  }
  static Wide widen(Narrow value) { return __builtin_convertvector(value, Wide); }
  static Narrow flushToNarrow(Wide y) {
    constexpr double kThreshold = SecondOrderIIRFilter::kFlushThreshold;
    // Lanes are tested separately in double, before narrowing: 5e-9 becomes zero while -2e-8 is
    // kept. A NaN fails both comparisons and so becomes zero, as in flushToFloat.
    const auto keep = (y > kThreshold) | (y < -kThreshold);
    return __builtin_convertvector(keep ? y : Wide{}, Narrow);
  }
  static double lane(Wide value, int index) { return value[index]; }
  static void setLane(Wide& value, int index, double x) { value[index] = x; }
};
#endif

template <typename Wide>
struct StageCoefficients {
  Wide b0, b1, b2, a1, a2;
};

// Filters, squares and sums `Lanes` channels starting at `first`.
template <int Lanes>
void runGroup(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass, const float* frames,
              std::size_t stride, std::size_t frameCount, std::int32_t first, double* sums) {
  using Ops = LaneOps<Lanes>;
  using Wide = typename Ops::Wide;
  using Narrow = typename Ops::Narrow;

  const auto spread = [](const SecondOrderIIRFilter::Coefficients& c) {
    return StageCoefficients<Wide>{Ops::broadcast(c.b0), Ops::broadcast(c.b1), Ops::broadcast(c.b2),
                                   Ops::broadcast(c.a1), Ops::broadcast(c.a2)};
  };
  const StageCoefficients<Wide> s = spread(shelf.coefficients());
  const StageCoefficients<Wide> h = spread(highPass.coefficients());

  // State and sums live in locals during the loop. The sums start from the caller's totals rather
  // than zero, so additions happen in the same order however the stream is cut into calls.
  Wide s1{}, s2{}, h1{}, h2{}, sum{};
  for (int k = 0; k < Lanes; ++k) {
    Ops::setLane(s1, k, shelf.z1(first + k));
    Ops::setLane(s2, k, shelf.z2(first + k));
    Ops::setLane(h1, k, highPass.z1(first + k));
    Ops::setLane(h2, k, highPass.z2(first + k));
    Ops::setLane(sum, k, sums[first + k]);
  }

  const float* frame = frames + first;
  for (std::size_t i = 0; i < frameCount; ++i, frame += stride) {
    // The shelf output is rounded to float before the high-pass widens it again. Keeping it in
    // double would change the low bits and break agreement with filterBlock, which stores floats
    // between stages.
    const Narrow shelved = Ops::flushToNarrow(SecondOrderIIRFilter::step(
        s.b0, s.b1, s.b2, s.a1, s.a2, Ops::widen(Ops::load(frame)), s1, s2));
    const Narrow weighted = Ops::flushToNarrow(
        SecondOrderIIRFilter::step(h.b0, h.b1, h.b2, h.a1, h.a2, Ops::widen(shelved), h1, h2));
    const Narrow squared = weighted * weighted;
    sum += Ops::widen(squared);
  }

  for (int k = 0; k < Lanes; ++k) {
    shelf.z1(first + k) = Ops::lane(s1, k);
    shelf.z2(first + k) = Ops::lane(s2, k);
    highPass.z1(first + k) = Ops::lane(h1, k);
    highPass.z2(first + k) = Ops::lane(h2, k);
    sums[first + k] = Ops::lane(sum, k);
  }
}

}  // namespace

void addKWeightedSquares(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                         const float* frames, std::size_t stride, std::size_t frameCount,
                         std::int32_t channelCount, double* sums) {
  if (frameCount == 0) {
    return;
  }
  std::int32_t j = 0;
#ifdef TONALYX_CHANNEL_PAIRS
  // With five channels this takes 0-1 and 2-3, leaving 4 to the loop below; without vector support
  // j stays 0 and that loop takes them all.
  for (; j + 2 <= channelCount; j += 2) {
    // A false return comes before any state or sum is touched, so the fallback starts clean. It
    // happens below 32 frames (4 * kLag) or without AVX2.
    if (!addPairKWeightedSquaresStaggered(shelf, highPass, frames, stride, frameCount, j, sums)) {
      runGroup<2>(shelf, highPass, frames, stride, frameCount, j, sums);
    }
  }
#endif
  for (; j < channelCount; ++j) {
    if (!addChannelKWeightedSquaresStaggered(shelf, highPass, frames, stride, frameCount, j,
                                             sums)) {
      runGroup<1>(shelf, highPass, frames, stride, frameCount, j, sums);
    }
  }
}

}  // namespace tonalyx
