#pragma once

#include <span>
#include <vector>

#include "key/chromagram.h"

namespace tonalyx::keyfinder {

// Mean band values over all frames of a decimated signal that arrives in
// pieces (frameCount frames, the last ones zero-padded; all zero when there
// are none): each frame is analysed as soon as its samples are in, and the
// mean is formed at the end in frame order, when the number of frames is
// known, so the pieces do not change it. Holds
// one frame of samples and the band values of the frames so far (576 bytes
// per hop, about 2 MB for an hour at 44.1 kHz).
class ChromaStream {
 public:
  // `kernel` must outlive the stream.
  explicit ChromaStream(const ChromaKernel& kernel);

  // Throws when a windowed sample or a band value is not finite.
  void add(std::span<const double> decimated);
  Chroma finish();

 private:
  void analyseFrame(std::span<const double> samples);

  FrameAnalyser analyser_;
  // Decimated samples from the start of the next frame on.
  std::vector<double> pending_;
  std::vector<Chroma> frameChromas_;
};

}  // namespace tonalyx::keyfinder
