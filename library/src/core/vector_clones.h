#pragma once

// TONALYX_VECTOR_CLONES before a function builds it twice, for AVX2 and for
// the baseline x86-64 CPU, and picks the build when the library is loaded,
// so that the inner loops of the analysis use the widest vectors the machine
// has. Neither build fuses a multiply with an add (AVX2 alone brings no FMA
// instructions), so both compute exactly the same values. Elsewhere, with
// compilers that do not offer it, and under ThreadSanitizer (whose
// instrumentation of the load-time choice runs before its runtime is up), it
// builds the function once.
//
// TONALYX_WIDE_VECTOR_CLONES adds an AVX-512 build, for the key finder's
// loops over many samples. AVX-512 has fused multiply-adds, so the key finder
// is compiled with -ffp-contract=off: every build rounds each product and
// each sum on its own, and all compute the same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TONALYX_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#define TONALYX_WIDE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TONALYX_VECTOR_CLONES
#define TONALYX_WIDE_VECTOR_CLONES
#endif

// For helpers of such a function: built into each of its builds.
#if defined(__GNUC__) || defined(__clang__)
#define TONALYX_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TONALYX_ALWAYS_INLINE inline
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
namespace tonalyx {

// For kernels written for AVX2 by hand (target("avx2")), chosen at run time.
inline bool cpuHasAvx2() noexcept {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace tonalyx
#endif
