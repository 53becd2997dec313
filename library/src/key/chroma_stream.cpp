/*
 * Cuts the incoming samples into overlapping frames and averages their band values. add() analyses
 * full frames and keeps the rest for the next call; finish() analyses what is left as shorter
 * frames and then forms the mean.
 */
#include "key/chroma_stream.h"

namespace tonalyx::keyfinder {

ChromaStream::ChromaStream(const ChromaKernel& kernel) : analyser_(kernel) {}

void ChromaStream::add(std::span<const double> decimated) {
  pending_.insert(pending_.end(), decimated.begin(), decimated.end());
  std::size_t start = 0;
  while (pending_.size() - start >= kFrameSize) {
    analyseFrame(std::span(pending_).subspan(start, kFrameSize));
    // A hop is a quarter of a frame, so consecutive frames share 12288 samples, which must stay in
    // pending_.
    start += kHopSize;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

Chroma ChromaStream::finish() {
  // The last frames start inside the signal and run past its end.
  for (std::size_t start = 0; start < pending_.size(); start += kHopSize) {
    analyseFrame(std::span(pending_).subspan(start));
  }
  pending_.clear();

  Chroma average{};
  const auto frames = static_cast<double>(frameChromas_.size());
  for (const Chroma& frameChroma : frameChromas_) {
    for (unsigned band = 0; band < kBands; ++band) {
      // Without frames this is never reached, so nothing is divided by zero.
      average[band] += frameChroma[band] / frames;
    }
  }
  return average;
}

void ChromaStream::analyseFrame(std::span<const double> samples) {
  analyser_.analyse(samples, frameChromas_.emplace_back());
}

}  // namespace tonalyx::keyfinder
