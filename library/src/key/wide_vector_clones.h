#pragma once

#include "core/vector_clones.h"

// TONALYX_WIDE_VECTOR_CLONES: as TONALYX_VECTOR_CLONES, with an AVX-512 build
// besides, for the key finder's loops over many samples. AVX-512 has fused
// multiply-adds, so the key finder is compiled with -ffp-contract=off: every
// build rounds each product and each sum on its own, and all compute the
// same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TONALYX_WIDE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TONALYX_WIDE_VECTOR_CLONES TONALYX_VECTOR_CLONES
#endif
