#include "loudness/staggered_k_weighting.h"

#include "core/vector_clones.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TONALYX_STAGGERED_AVX2 1
#include <immintrin.h>
#endif

namespace tonalyx {

#ifdef TONALYX_STAGGERED_AVX2
namespace {

#define TONALYX_AVX2 __attribute__((target("avx2")))
// The helpers below must melt into the loop that calls them.
#define TONALYX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// How many frames the high-pass runs behind the shelf. The shelf's output for
// a frame is then long finished when the high-pass takes it, so the two
// recursions (each a multiply and two subtractions per frame) overlap.
constexpr std::size_t kLag = 8;

// The lane arithmetic on 256-bit and 128-bit vectors of doubles, so that one
// schedule serves both layouts below.
TONALYX_AVX2_INLINE __m256d add(__m256d a, __m256d b) { return _mm256_add_pd(a, b); }
TONALYX_AVX2_INLINE __m128d add(__m128d a, __m128d b) { return _mm_add_pd(a, b); }
TONALYX_AVX2_INLINE __m256d sub(__m256d a, __m256d b) { return _mm256_sub_pd(a, b); }
TONALYX_AVX2_INLINE __m128d sub(__m128d a, __m128d b) { return _mm_sub_pd(a, b); }
TONALYX_AVX2_INLINE __m256d mul(__m256d a, __m256d b) { return _mm256_mul_pd(a, b); }
TONALYX_AVX2_INLINE __m128d mul(__m128d a, __m128d b) { return _mm_mul_pd(a, b); }
// y where |y| > t, +0.0 elsewhere: the same test as y > t || y < -t, NaN
// (false either way) included.
TONALYX_AVX2_INLINE __m256d flushed(__m256d y) {
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), y);
  return _mm256_and_pd(
      _mm256_cmp_pd(magnitude, _mm256_set1_pd(SecondOrderIIRFilter::kFlushThreshold), _CMP_GT_OQ),
      y);
}
TONALYX_AVX2_INLINE __m128d flushed(__m128d y) {
  const __m128d magnitude = _mm_andnot_pd(_mm_set1_pd(-0.0), y);
  return _mm_and_pd(
      _mm_cmp_pd(magnitude, _mm_set1_pd(SecondOrderIIRFilter::kFlushThreshold), _CMP_GT_OQ), y);
}

// A channel pair: lanes 0 and 1 are the shelf of the two channels, lanes 2
// and 3 their high-pass. Floats travel four to an __m128, in lane order.
struct PairLanes {
  using Wide = __m256d;
  static constexpr std::int32_t kChannels = 2;

  // From four doubles in lane order, and back.
  TONALYX_AVX2_INLINE static Wide fromArray(const double* lanes) { return _mm256_loadu_pd(lanes); }
  TONALYX_AVX2_INLINE static void toArray(double* lanes, Wide value) {
    _mm256_storeu_pd(lanes, value);
  }
  TONALYX_AVX2_INLINE static Wide widen(__m128 value) { return _mm256_cvtps_pd(value); }
  TONALYX_AVX2_INLINE static __m128 narrow(Wide value) { return _mm256_cvtpd_ps(value); }
  // The shelf lanes of shelfFrom, the high-pass lanes of highPassFrom.
  TONALYX_AVX2_INLINE static Wide merge(Wide shelfFrom, Wide highPassFrom) {
    return _mm256_blend_pd(shelfFrom, highPassFrom, 0b1100);
  }
  // One step's input: a frame for the shelf lanes, a slot for the high-pass.
  TONALYX_AVX2_INLINE static __m128 load(const float* shelfInput, const float* highPassInput) {
    const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(shelfInput));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(highPassInput));
  }
  TONALYX_AVX2_INLINE static void storeShelf(float* slot, __m128 outputs) {
    _mm_storel_pi(reinterpret_cast<__m64*>(slot), outputs);
  }
  // Squares all four outputs in single precision and adds them to the sums;
  // only the high-pass lanes are read out in the end.
  TONALYX_AVX2_INLINE static Wide addSquares(Wide sums, __m128 outputs) {
    return _mm256_add_pd(sums, _mm256_cvtps_pd(_mm_mul_ps(outputs, outputs)));
  }
};

// One channel: lane 0 is its shelf, lane 1 its high-pass. Floats travel in
// the low half of an __m128.
struct SingleLanes {
  using Wide = __m128d;
  static constexpr std::int32_t kChannels = 1;

  TONALYX_AVX2_INLINE static Wide fromArray(const double* lanes) { return _mm_loadu_pd(lanes); }
  TONALYX_AVX2_INLINE static void toArray(double* lanes, Wide value) {
    _mm_storeu_pd(lanes, value);
  }
  TONALYX_AVX2_INLINE static Wide widen(__m128 value) { return _mm_cvtps_pd(value); }
  TONALYX_AVX2_INLINE static __m128 narrow(Wide value) { return _mm_cvtpd_ps(value); }
  TONALYX_AVX2_INLINE static Wide merge(Wide shelfFrom, Wide highPassFrom) {
    return _mm_blend_pd(shelfFrom, highPassFrom, 0b10);
  }
  TONALYX_AVX2_INLINE static __m128 load(const float* shelfInput, const float* highPassInput) {
    return _mm_unpacklo_ps(_mm_load_ss(shelfInput), _mm_load_ss(highPassInput));
  }
  TONALYX_AVX2_INLINE static void storeShelf(float* slot, __m128 outputs) {
    _mm_store_ss(slot, outputs);
  }
  TONALYX_AVX2_INLINE static Wide addSquares(Wide sums, __m128 outputs) {
    return _mm_add_pd(sums, _mm_cvtps_pd(_mm_mul_ps(outputs, outputs)));
  }
};

template <typename Lanes>
struct StaggeredStages {
  using Wide = typename Lanes::Wide;
  Wide b0, b1, b2, a1, a2;
  Wide z1, z2;
  Wide sums;
};

// The recursion of SecondOrderIIRFilter::step on all lanes, operation for
// operation in the same order (the AVX2 target brings no fused
// multiply-add): the new intermediate value w from the input and the two
// before it.
template <typename Lanes, typename Wide = typename Lanes::Wide>
TONALYX_AVX2_INLINE Wide recurse(const StaggeredStages<Lanes>& s, __m128 input, Wide z1, Wide z2) {
  return sub(sub(Lanes::widen(input), mul(s.a1, z1)), mul(s.a2, z2));
}

// The output of step() for the frame whose intermediate value is w, then the
// flush to zero and the narrowing to float of the portable pass.
template <typename Lanes, typename Wide = typename Lanes::Wide>
TONALYX_AVX2_INLINE __m128 output(const StaggeredStages<Lanes>& s, Wide w, Wide z1, Wide z2) {
  return Lanes::narrow(flushed(add(add(mul(s.b0, w), mul(s.b1, z1)), mul(s.b2, z2))));
}

// One whole step on all lanes.
template <typename Lanes>
TONALYX_AVX2_INLINE __m128 stepAllLanes(StaggeredStages<Lanes>& s, __m128 input) {
  const auto w = recurse(s, input, s.z1, s.z2);
  const __m128 outputs = output(s, w, s.z1, s.z2);
  s.z2 = s.z1;
  s.z1 = w;
  return outputs;
}

// Each frame's output is computed kDefer frames after its recursion step,
// so that in program order the recursion, the one chain that cannot wait,
// comes before the work that can, and the processor serves it first.
constexpr std::size_t kDefer = 5;

// Once frame i is remembered, recent[k] holds w of frame i - k.
template <typename Lanes>
struct DeferredOutputs {
  typename Lanes::Wide recent[kDefer + 3];
};

template <typename Lanes>
TONALYX_AVX2_INLINE void remember(DeferredOutputs<Lanes>& d, typename Lanes::Wide w) {
  for (std::size_t k = kDefer + 2; k > 0; --k) {
    d.recent[k] = d.recent[k - 1];
  }
  d.recent[0] = w;
}

// The output of the frame kDefer before the newest: into its slot and the
// sums.
template <typename Lanes>
TONALYX_AVX2_INLINE void emitOldest(StaggeredStages<Lanes>& s, const DeferredOutputs<Lanes>& d,
                                    float* slot) {
  const __m128 outputs = output(s, d.recent[kDefer], d.recent[kDefer + 1], d.recent[kDefer + 2]);
  Lanes::storeShelf(slot, outputs);
  s.sums = Lanes::addSquares(s.sums, outputs);
}

// Lanes::kChannels channels from `first` on: both stages, squares and sums.
template <typename Lanes>
TONALYX_AVX2 void runStaggered(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                               const float* frames, std::size_t stride, std::size_t frameCount,
                               std::int32_t first, double* sums) {
  using Wide = typename Lanes::Wide;
  constexpr std::int32_t kChannels = Lanes::kChannels;
  constexpr std::size_t kLanes = 2 * kChannels;
  const SecondOrderIIRFilter::Coefficients& sc = shelf.coefficients();
  const SecondOrderIIRFilter::Coefficients& hc = highPass.coefficients();
  // Lane values, the shelf's for each channel, then the high-pass's: the
  // coefficients, the state and the sums so far.
  double lanes[8][kLanes] = {};
  const double SecondOrderIIRFilter::Coefficients::*const coefficients[5] = {
      &SecondOrderIIRFilter::Coefficients::b0, &SecondOrderIIRFilter::Coefficients::b1,
      &SecondOrderIIRFilter::Coefficients::b2, &SecondOrderIIRFilter::Coefficients::a1,
      &SecondOrderIIRFilter::Coefficients::a2};
  for (std::int32_t j = 0; j < kChannels; ++j) {
    const auto shelfLane = static_cast<std::size_t>(j);
    const auto highPassLane = static_cast<std::size_t>(kChannels + j);
    for (std::size_t c = 0; c < 5; ++c) {
      lanes[c][shelfLane] = sc.*coefficients[c];
      lanes[c][highPassLane] = hc.*coefficients[c];
    }
    lanes[5][shelfLane] = shelf.z1(first + j);
    lanes[5][highPassLane] = highPass.z1(first + j);
    lanes[6][shelfLane] = shelf.z2(first + j);
    lanes[6][highPassLane] = highPass.z2(first + j);
    lanes[7][highPassLane] = sums[first + j];
  }
  StaggeredStages<Lanes> s{
      Lanes::fromArray(lanes[0]), Lanes::fromArray(lanes[1]), Lanes::fromArray(lanes[2]),
      Lanes::fromArray(lanes[3]), Lanes::fromArray(lanes[4]), Lanes::fromArray(lanes[5]),
      Lanes::fromArray(lanes[6]), Lanes::fromArray(lanes[7]),
  };
  const float silence[kChannels] = {};
  // Shelf outputs the high-pass has yet to take, kChannels floats per frame,
  // frame i's in slot i % kLag.
  alignas(16) float waiting[kChannels * kLag];
  const auto slotOf = [&](std::size_t i) { return waiting + kChannels * (i % kLag); };
  const auto frame = [&](std::size_t i) { return frames + first + i * stride; };

  // The shelf alone on the first frames; the high-pass lanes step on silence
  // and get their state back.
  const Wide highPassZ1 = s.z1;
  const Wide highPassZ2 = s.z2;
  for (std::size_t i = 0; i < kLag; ++i) {
    Lanes::storeShelf(slotOf(i), stepAllLanes(s, Lanes::load(frame(i), silence)));
  }
  s.z1 = Lanes::merge(s.z1, highPassZ1);
  s.z2 = Lanes::merge(s.z2, highPassZ2);

  // Both: frame i through the shelf, frame i - kLag through the high-pass,
  // each output kDefer frames after its recursion step.
  DeferredOutputs<Lanes> d{};
  d.recent[0] = s.z1;
  d.recent[1] = s.z2;
  std::size_t i = kLag;
  for (; i < kLag + kDefer; ++i) {
    remember(d, recurse(s, Lanes::load(frame(i), slotOf(i)), d.recent[0], d.recent[1]));
  }
  for (; i < frameCount; ++i) {
    remember(d, recurse(s, Lanes::load(frame(i), slotOf(i)), d.recent[0], d.recent[1]));
    emitOldest(s, d, slotOf(i - kDefer));
  }
  // The outputs still owed; the state moves along with them.
  s.z1 = d.recent[0];
  s.z2 = d.recent[1];
  for (; i < frameCount + kDefer; ++i) {
    remember(d, s.z1);
    emitOldest(s, d, slotOf(i - kDefer));
  }

  // The high-pass alone on the last frames; the shelf lanes get their state
  // back.
  const Wide shelfZ1 = s.z1;
  const Wide shelfZ2 = s.z2;
  for (std::size_t k = frameCount - kLag; k < frameCount; ++k) {
    s.sums = Lanes::addSquares(s.sums, stepAllLanes(s, Lanes::load(silence, slotOf(k))));
  }
  s.z1 = Lanes::merge(shelfZ1, s.z1);
  s.z2 = Lanes::merge(shelfZ2, s.z2);

  double z1[kLanes];
  double z2[kLanes];
  double total[kLanes];
  Lanes::toArray(z1, s.z1);
  Lanes::toArray(z2, s.z2);
  Lanes::toArray(total, s.sums);
  for (std::int32_t j = 0; j < kChannels; ++j) {
    shelf.z1(first + j) = z1[j];
    shelf.z2(first + j) = z2[j];
    highPass.z1(first + j) = z1[kChannels + j];
    highPass.z2(first + j) = z2[kChannels + j];
    sums[first + j] = total[kChannels + j];
  }
}

#undef TONALYX_AVX2
#undef TONALYX_AVX2_INLINE

// Below this the frames spent on starting and ending the stagger cost more
// than the overlap saves.
bool worthStaggering(std::size_t frameCount) { return frameCount >= 4 * kLag && cpuHasAvx2(); }

}  // namespace

bool addPairKWeightedSquaresStaggered(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                                      const float* frames, std::size_t stride,
                                      std::size_t frameCount, std::int32_t first, double* sums) {
  if (!worthStaggering(frameCount)) {
    return false;
  }
  runStaggered<PairLanes>(shelf, highPass, frames, stride, frameCount, first, sums);
  return true;
}

bool addChannelKWeightedSquaresStaggered(SecondOrderIIRFilter& shelf,
                                         SecondOrderIIRFilter& highPass, const float* frames,
                                         std::size_t stride, std::size_t frameCount,
                                         std::int32_t channel, double* sums) {
  if (!worthStaggering(frameCount)) {
    return false;
  }
  runStaggered<SingleLanes>(shelf, highPass, frames, stride, frameCount, channel, sums);
  return true;
}

#else

bool addPairKWeightedSquaresStaggered(SecondOrderIIRFilter&, SecondOrderIIRFilter&, const float*,
                                      std::size_t, std::size_t, std::int32_t, double*) {
  return false;
}

bool addChannelKWeightedSquaresStaggered(SecondOrderIIRFilter&, SecondOrderIIRFilter&, const float*,
                                         std::size_t, std::size_t, std::int32_t, double*) {
  return false;
}

#endif

}  // namespace tonalyx
