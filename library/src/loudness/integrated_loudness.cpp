#include "loudness/integrated_loudness.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/sample_buffer.h"
#include "decode/decode_audio.h"
#include "loudness/loudness_meter.h"

namespace tonalyx {
namespace {

constexpr std::uint32_t framesPerBlock = 2048;

}  // namespace

float integratedLoudnessOfFile(const char* path) {
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t frames = 0;
  // Owned from here on, so every return below releases it.
  const SampleBuffer samples(decodeAudioFile(path, &channels, &sampleRate, &frames));
  if (!samples) {
    return 0.0f;
  }
  // Below 10 Hz a sub-block would hold no sample: such a file cannot be
  // measured, which counts as a failure.
  if (!LoudnessMeter::canMeasure(static_cast<double>(sampleRate))) {
    return 0.0f;
  }

  LoudnessMeter meter;
  meter.prepare(static_cast<double>(sampleRate), static_cast<std::int32_t>(channels),
                static_cast<std::int32_t>(framesPerBlock), 1);
  for (std::uint64_t offset = 0; offset < frames; offset += framesPerBlock) {
    const auto count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(framesPerBlock, frames - offset));
    meter.addInterleaved(samples.get() + static_cast<std::size_t>(offset) * channels, channels,
                         count);
  }
  return meter.integratedLoudness();
}

}  // namespace tonalyx
