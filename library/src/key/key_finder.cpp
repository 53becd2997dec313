#include "key/key_finder.h"

#include <optional>
#include <vector>

#include "key/chroma_kernel.h"
#include "key/chromagram.h"
#include "key/exception.h"
#include "key/key_classifier.h"
#include "key/low_pass_filter.h"

namespace tonalyx::keyfinder {

namespace {

// The key finder's own mix, part of what keyOfAudio does for a caller's
// multi-channel AudioData: each frame's channels summed in double and divided
// by the channel count. detectKey never gets here: it hands over mono audio
// that KeyStream mixed in float, the arithmetic its key codes come from; the
// encoder's mix is float and in place.
std::vector<double> meanOfChannelsInDouble(const AudioData& audio) {
  const std::span<const double> samples = audio.samples();
  const unsigned channels = audio.getChannels();
  std::vector<double> mono(audio.getFrameCount());
  for (std::size_t frame = 0; frame < mono.size(); ++frame) {
    double sum = 0.0;
    for (unsigned channel = 0; channel < channels; ++channel) {
      sum += samples[frame * channels + channel];
    }
    mono[frame] = sum / channels;
  }
  return mono;
}

}  // namespace

key_t KeyFinder::keyOfAudio(const AudioData& audio) const {
  const unsigned channels = audio.getChannels();
  const unsigned frameRate = audio.getFrameRate();
  if (channels == 0) {
    throw Exception("channel count must be positive");
  }
  if (frameRate == 0) {
    throw Exception("frame rate must be positive");
  }
  const unsigned factor = decimationFactor(frameRate);
  if (factor == 0) {
    throw Exception("frame rate too low to analyse");
  }

  std::vector<double> mixed;
  std::span<const double> mono = audio.samples();
  if (channels > 1) {
    mixed = meanOfChannelsInDouble(audio);
    mono = mixed;
  }

  std::optional<LowPassFilter> privateFilter;
  const LowPassFilter& filter = lowPassFilterFor(frameRate, privateFilter);
  const std::vector<double> decimated = filter.filterAndDecimate(mono, factor);
  mixed = std::vector<double>();  // the mix is no longer needed

  std::optional<ChromaKernel> privateKernel;
  const ChromaKernel& kernel = chromaKernelFor(frameRate / factor, privateKernel);
  return classify(averageChroma(decimated, kernel));
}

}  // namespace tonalyx::keyfinder
