#include "key/detect_key.h"

#include <cstddef>

#include "core/file_path.h"
#include "core/log.h"
#include "core/sample_buffer.h"
#include "decode/decode_audio.h"
#include "key/audio_data.h"
#include "key/key_finder.h"
#include "key/low_pass_filter.h"

namespace tonalyx {
namespace {

// Above this rate the analysis would spend its time and memory on decimating
// content far beyond the notes it looks for; such a header is damaged or
// the file is not music.
constexpr std::uint32_t kMaxAnalysableRate = 768000;

}  // namespace

std::int32_t detectKeyOfFile(const char* path, std::uint32_t maxSeconds) {
  if (!pathExists(path)) {
    logMessage(messages::fileNotFound);
    return -1;
  }

  keyfinder::AudioData audio;

  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t frames = 0;
  SampleBuffer decoded(decodeAudioFile(path, &channels, &sampleRate, &frames));
  if (!decoded) {
    return -2;
  }

  // Only the opening maxSeconds are analysed; the product is exact in 64 bits.
  if (maxSeconds != 0) {
    const std::uint64_t limit = std::uint64_t{maxSeconds} * sampleRate;
    if (limit < frames) {
      frames = static_cast<std::uint32_t>(limit);
    }
  }

  // Below 4348 Hz the decimation factor is 0: such audio cannot be analysed.
  if (keyfinder::decimationFactor(sampleRate) == 0 || sampleRate > kMaxAnalysableRate) {
    return -2;
  }

  audio.setChannels(1);
  audio.setFrameRate(sampleRate);
  audio.addToSampleCount(frames);

  // Single-precision mean of each frame's channels; 0 channels gives NaN,
  // which setSample rejects.
  const float divisor = static_cast<float>(channels);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const float* first = decoded.get() + std::size_t{frame} * channels;
    float sum = 0.0f;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
      sum += first[channel];
    }
    audio.setSample(frame, static_cast<double>(sum / divisor));
  }

  // The decoded buffer and the finder's working copies never coexist.
  decoded.reset();

  const keyfinder::KeyFinder finder;
  return static_cast<std::int32_t>(finder.keyOfAudio(audio));
}

}  // namespace tonalyx
