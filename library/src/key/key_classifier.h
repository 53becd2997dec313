#pragma once

#include "key/chroma_kernel.h"
#include "key/key_code.h"

namespace tonalyx::keyfinder {

// Cosine similarity between a chroma vector and the 72-band template of one
// key (0..23); 0 when either vector is all zero. Throws when the chroma's
// energy is not finite.
double keyScore(const Chroma& chroma, key_t key);

// The key whose template is most similar to `chroma`, scanning codes 0..23
// in order and keeping the earlier key on a tie; SILENCE when no key scores
// above 0.
key_t classify(const Chroma& chroma);

}  // namespace tonalyx::keyfinder
