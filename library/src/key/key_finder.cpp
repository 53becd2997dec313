#include "key/key_finder.h"

#include <algorithm>
#include <vector>

#include "key/exception.h"
#include "key/key_stream.h"

namespace tonalyx::keyfinder {

namespace {

// Frames mixed and handed to the stream at a time, so that a long
// multi-channel recording is never copied whole.
constexpr std::size_t kFramesPerPiece = 16384;

// The key finder's own mix for a caller's multi-channel AudioData: each
// frame's channels summed in double and divided by the channel count.
// detectKey mixes in float instead (KeyStream::addInterleaved), the
// arithmetic its key codes come from.
void meanOfChannelsInDouble(std::span<const double> samples, unsigned channels,
                            std::span<double> mono) {
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    double sum = 0.0;
    for (unsigned channel = 0; channel < channels; ++channel) {
      sum += samples[frame * channels + channel];
    }
    mono[frame] = sum / channels;
  }
}

}  // namespace

key_t KeyFinder::keyOfAudio(const AudioData& audio) const {
  const unsigned channels = audio.getChannels();
  if (channels == 0) {
    throw Exception("channel count must be positive");
  }
  if (audio.getFrameRate() == 0) {
    throw Exception("frame rate must be positive");
  }
  KeyStream stream(audio.getFrameRate());
  const std::span<const double> samples = audio.samples();
  if (channels == 1) {
    stream.addMono(samples);
    return stream.finish();
  }
  const std::size_t frames = audio.getFrameCount();
  std::vector<double> mono(std::min(frames, kFramesPerPiece));
  for (std::size_t first = 0; first < frames; first += kFramesPerPiece) {
    const std::size_t count = std::min(kFramesPerPiece, frames - first);
    const std::span<double> piece(mono.data(), count);
    meanOfChannelsInDouble(samples.subspan(first * channels, count * channels), channels, piece);
    stream.addMono(piece);
  }
  return stream.finish();
}

}  // namespace tonalyx::keyfinder
