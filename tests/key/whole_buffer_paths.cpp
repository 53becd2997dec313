/*
 * Computes a file's loudness and key from one buffer that holds all its decoded samples. Both
 * functions start with decodeWhole; loudness then walks the buffer in blocks through a meter,
 * while key averages the channels into mono audio for the key finder. Failures come back as
 * values: 0.0f from loudness, -1 or -2 from key.
 */
#include "whole_buffer_paths.h"

#include <algorithm>
#include <filesystem>

#include "decoded_samples.h"
#include "key/audio_data.h"
#include "key/exception.h"
#include "key/key_finder.h"
#include "key/low_pass_filter.h"
#include "loudness/loudness_meter.h"
#include "tonalyx.h"

namespace whole_buffer {
namespace {

namespace kf = tonalyx::keyfinder;

struct Decoded {
  test_support::DecodedSamples samples;
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t frames = 0;
};

Decoded decodeWhole(const std::string& path) {
  Decoded d;
  // On failure samples stays null, and callers test that before using the other fields.
  d.samples.reset(decodeAudio(path.c_str(), &d.channels, &d.rate, &d.frames));
  return d;
}

}  // namespace

float loudness(const std::string& path) {
  const Decoded d = decodeWhole(path);
  if (!d.samples || !tonalyx::LoudnessMeter::canMeasure(d.rate)) {
    return 0.0f;
  }
  tonalyx::LoudnessMeter meter;
  meter.prepare(d.rate, static_cast<std::int32_t>(d.channels),
                tonalyx::LoudnessMeter::Mode::quantisedFromStart);
  // The offset is 64-bit, so adding 2048 near the largest 32-bit frame count can't wrap round and
  // restart the loop.
  for (std::uint64_t offset = 0; offset < d.frames; offset += 2048) {
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(2048, d.frames - offset));
    meter.addInterleaved(d.samples.get() + offset * d.channels, d.channels, count);
  }
  // A file that was measured but has no gated reading, such as silence, gives -300, distinct from
  // the 0.0f of a failure.
  return static_cast<float>(meter.integratedLoudness().value_or(-300.0));
}

int key(const std::string& path, std::uint32_t maxSeconds) {
  // decodeAudio sends "file not found\n" for a missing file, as detectKey does.
  Decoded d = decodeWhole(path);
  if (!d.samples) {
    return std::filesystem::exists(path) ? -2 : -1;
  }
  std::uint32_t frames = d.frames;
  if (maxSeconds != 0) {
    // The product is taken in 64 bits, as a large maxSeconds times the rate would overflow 32.
    frames = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(frames, std::uint64_t{maxSeconds} * d.rate));
  }
  if (kf::decimationFactor(d.rate) == 0 || d.rate > 768000) {
    return -2;
  }
  try {
    kf::AudioData audio;
    audio.setChannels(1);
    audio.setFrameRate(d.rate);
    audio.addToSampleCount(frames);
    // The float mix-down written out here on its own, not the library's, so
    // that the streaming path is checked against an independent reference.
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
      float sum = 0.0f;
      for (std::uint32_t channel = 0; channel < d.channels; ++channel) {
        sum += d.samples[std::size_t{frame} * d.channels + channel];
      }
      // Sum and division stay in float and are widened last; doing them in double could change the
      // low bits.
      audio.setSample(frame, static_cast<double>(sum / static_cast<float>(d.channels)));
    }
    // Frees the decoded samples before the analysis, which needs just the mono copy.
    d.samples.reset();
    return kf::KeyFinder().keyOfAudio(audio);
  } catch (const kf::Exception&) {
    return -2;
  }
}

}  // namespace whole_buffer
