#pragma once

#include "key/audio_data.h"
#include "key/key_code.h"

namespace tonalyx::keyfinder {

// Names the key of a recording. The object holds nothing of its own: the
// filters, kernels, window and transform plan it uses are shared,
// read-only, by every key finder in the process, so any number of them may
// run at once.
class KeyFinder {
 public:
  // Mixes the audio to mono (in double) and hands it to a KeyStream: the
  // best-matching key, or SILENCE when it holds no tonal content at all.
  // Throws Exception for a missing channel count or frame rate, a rate the
  // stream refuses (too low to analyse, or above KeyStream::kMaxFrameRate),
  // and values that are not finite.
  key_t keyOfAudio(const AudioData& audio) const;
};

}  // namespace tonalyx::keyfinder
