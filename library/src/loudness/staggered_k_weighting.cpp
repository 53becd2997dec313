#include "loudness/staggered_k_weighting.h"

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

// Lanes 0 and 1 are the shelf of the two channels, lanes 2 and 3 their
// high-pass.
struct StaggeredStages {
  __m256d b0, b1, b2, a1, a2;
  __m256d z1, z2;
  __m256d sums;
};

// The recursion of SecondOrderIIRFilter::step on all four lanes, operation
// for operation in the same order (the AVX2 target brings no fused
// multiply-add): the new intermediate value w from the input and the two
// before it.
TONALYX_AVX2_INLINE __m256d recurse(const StaggeredStages& s, __m128 input, __m256d z1, __m256d z2) {
  const __m256d x = _mm256_cvtps_pd(input);
  return _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(s.a1, z1)), _mm256_mul_pd(s.a2, z2));
}

// The output of step() for the frame whose intermediate value is w, then the
// flush to zero and the narrowing to float of the portable pass.
TONALYX_AVX2_INLINE __m128 output(const StaggeredStages& s, __m256d w, __m256d z1, __m256d z2) {
  const __m256d y =
      _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(s.b0, w), _mm256_mul_pd(s.b1, z1)),
                    _mm256_mul_pd(s.b2, z2));
  // |y| > t is the same test as y > t || y < -t, NaN (false either way) included.
  const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), y);
  const __m256d keep = _mm256_cmp_pd(
      magnitude, _mm256_set1_pd(SecondOrderIIRFilter::kFlushThreshold), _CMP_GT_OQ);
  return _mm256_cvtpd_ps(_mm256_and_pd(keep, y));
}

// One whole step on all four lanes.
TONALYX_AVX2_INLINE __m128 stepAllLanes(StaggeredStages& s, __m128 input) {
  const __m256d w = recurse(s, input, s.z1, s.z2);
  const __m128 outputs = output(s, w, s.z1, s.z2);
  s.z2 = s.z1;
  s.z1 = w;
  return outputs;
}

// Squares the four outputs in single precision and adds them to the sums;
// only lanes 2 and 3, the high-pass, are read out in the end.
TONALYX_AVX2_INLINE void addSquares(StaggeredStages& s, __m128 outputs) {
  s.sums = _mm256_add_pd(s.sums, _mm256_cvtps_pd(_mm_mul_ps(outputs, outputs)));
}

// Two frames' worth of input: a channel pair for the shelf lanes and one for
// the high-pass lanes.
TONALYX_AVX2_INLINE __m128 loadLanes(const float* shelfPair, const float* highPassPair) {
  const __m128 low = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(shelfPair));
  return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(highPassPair));
}

TONALYX_AVX2_INLINE void storeShelfLanes(float* pair, __m128 outputs) {
  _mm_storel_pi(reinterpret_cast<__m64*>(pair), outputs);
}

// Each frame's output is computed kDefer frames after its recursion step,
// so that in program order the recursion, the one chain that cannot wait,
// comes before the work that can, and the processor serves it first.
constexpr std::size_t kDefer = 5;

// Once frame i is remembered, recent[k] holds w of frame i - k.
struct DeferredOutputs {
  __m256d recent[kDefer + 3];
};

TONALYX_AVX2_INLINE void remember(DeferredOutputs& d, __m256d w) {
  for (std::size_t k = kDefer + 2; k > 0; --k) {
    d.recent[k] = d.recent[k - 1];
  }
  d.recent[0] = w;
}

// Frame i's shelf outputs wait in slot i % kLag.
TONALYX_AVX2_INLINE float* slotOf(float* waiting, std::size_t i) {
  return waiting + 2 * (i % kLag);
}

// The output of the frame kDefer before the newest: into its slot and the
// sums.
TONALYX_AVX2_INLINE void emitOldest(StaggeredStages& s, const DeferredOutputs& d, float* slot) {
  const __m128 outputs = output(s, d.recent[kDefer], d.recent[kDefer + 1], d.recent[kDefer + 2]);
  storeShelfLanes(slot, outputs);
  addSquares(s, outputs);
}

TONALYX_AVX2 void runStaggered(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                               const float* frames, std::size_t stride, std::size_t frameCount,
                               std::int32_t first, double* sums) {
  const SecondOrderIIRFilter::Coefficients& sc = shelf.coefficients();
  const SecondOrderIIRFilter::Coefficients& hc = highPass.coefficients();
  const std::int32_t second = first + 1;
  StaggeredStages s{
      _mm256_setr_pd(sc.b0, sc.b0, hc.b0, hc.b0),
      _mm256_setr_pd(sc.b1, sc.b1, hc.b1, hc.b1),
      _mm256_setr_pd(sc.b2, sc.b2, hc.b2, hc.b2),
      _mm256_setr_pd(sc.a1, sc.a1, hc.a1, hc.a1),
      _mm256_setr_pd(sc.a2, sc.a2, hc.a2, hc.a2),
      _mm256_setr_pd(shelf.z1(first), shelf.z1(second), highPass.z1(first), highPass.z1(second)),
      _mm256_setr_pd(shelf.z2(first), shelf.z2(second), highPass.z2(first), highPass.z2(second)),
      _mm256_setr_pd(0.0, 0.0, sums[first], sums[second]),
  };
  constexpr int kShelfLanes = 0b0011;
  constexpr int kHighPassLanes = 0b1100;
  const float silence[2] = {0.0f, 0.0f};
  // Shelf outputs the high-pass has yet to take, a channel pair per frame,
  // frame i's in slot i % kLag.
  alignas(16) float waiting[2 * kLag];
  const auto frame = [&](std::size_t i) { return frames + first + i * stride; };

  // The shelf alone on the first frames; the high-pass lanes step on silence
  // and get their state back.
  const __m256d highPassZ1 = s.z1;
  const __m256d highPassZ2 = s.z2;
  for (std::size_t i = 0; i < kLag; ++i) {
    storeShelfLanes(waiting + 2 * i, stepAllLanes(s, loadLanes(frame(i), silence)));
  }
  s.z1 = _mm256_blend_pd(s.z1, highPassZ1, kHighPassLanes);
  s.z2 = _mm256_blend_pd(s.z2, highPassZ2, kHighPassLanes);

  // Both: frame i through the shelf, frame i - kLag through the high-pass.
  // Each frame's output is computed kDefer frames after its recursion step,
  // so that in program order the recursion, the one chain that cannot wait,
  // comes before the work that can, and the processor serves it first.
  DeferredOutputs d{};
  d.recent[0] = s.z1;
  d.recent[1] = s.z2;
  std::size_t i = kLag;
  for (; i < kLag + kDefer; ++i) {
    remember(d, recurse(s, loadLanes(frame(i), slotOf(waiting, i)), d.recent[0], d.recent[1]));
  }
  for (; i < frameCount; ++i) {
    remember(d, recurse(s, loadLanes(frame(i), slotOf(waiting, i)), d.recent[0], d.recent[1]));
    emitOldest(s, d, slotOf(waiting, i - kDefer));
  }
  // The outputs still owed; the state moves along with them.
  const __m256d lastZ1 = d.recent[0];
  const __m256d lastZ2 = d.recent[1];
  for (; i < frameCount + kDefer; ++i) {
    remember(d, lastZ1);
    emitOldest(s, d, slotOf(waiting, i - kDefer));
  }
  s.z1 = lastZ1;
  s.z2 = lastZ2;
  std::size_t oldest = frameCount % kLag;

  // The high-pass alone on the last frames; the shelf lanes get their state
  // back.
  const __m256d shelfZ1 = s.z1;
  const __m256d shelfZ2 = s.z2;
  for (std::size_t k = 0; k < kLag; ++k) {
    addSquares(s, stepAllLanes(s, loadLanes(silence, waiting + 2 * oldest)));
    oldest = (oldest + 1) % kLag;
  }
  s.z1 = _mm256_blend_pd(s.z1, shelfZ1, kShelfLanes);
  s.z2 = _mm256_blend_pd(s.z2, shelfZ2, kShelfLanes);

  alignas(32) double z1[4];
  alignas(32) double z2[4];
  alignas(32) double total[4];
  _mm256_store_pd(z1, s.z1);
  _mm256_store_pd(z2, s.z2);
  _mm256_store_pd(total, s.sums);
  shelf.z1(first) = z1[0];
  shelf.z1(second) = z1[1];
  highPass.z1(first) = z1[2];
  highPass.z1(second) = z1[3];
  shelf.z2(first) = z2[0];
  shelf.z2(second) = z2[1];
  highPass.z2(first) = z2[2];
  highPass.z2(second) = z2[3];
  sums[first] = total[2];
  sums[second] = total[3];
}

#undef TONALYX_AVX2
#undef TONALYX_AVX2_INLINE

bool cpuHasAvx2() {
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  return hasAvx2;
}

}  // namespace

bool addPairKWeightedSquaresStaggered(SecondOrderIIRFilter& shelf, SecondOrderIIRFilter& highPass,
                                      const float* frames, std::size_t stride,
                                      std::size_t frameCount, std::int32_t first, double* sums) {
  // Below this the frames spent on starting and ending the stagger cost more
  // than the overlap saves.
  if (frameCount < 4 * kLag || !cpuHasAvx2()) {
    return false;
  }
  runStaggered(shelf, highPass, frames, stride, frameCount, first, sums);
  return true;
}

#else

bool addPairKWeightedSquaresStaggered(SecondOrderIIRFilter&, SecondOrderIIRFilter&, const float*,
                                      std::size_t, std::size_t, std::int32_t, double*) {
  return false;
}

#endif

}  // namespace tonalyx
