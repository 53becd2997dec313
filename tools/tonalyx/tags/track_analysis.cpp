/*
 * Decodes a whole file into memory and measures its loudness, peaks and musical key. The path's
 * extension picks one of two decoders, and both return the same interleaved float buffer. The
 * samples then pass block by block through three meters, which must be prepared with the rate and
 * channel count before the first block and are read only after the last. The key is found in a
 * separate pass over the same buffer. Any step that cannot be done throws, so a result is either
 * complete or absent.
 */
#include "tags/track_analysis.h"

#include <sndfile.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

#include "core/sample_buffer.h"
#include "decode/decode_audio.h"
#include "key/audio_data.h"
#include "key/key_finder.h"
#include "key/low_pass_filter.h"
#include "loudness/loudness_meter.h"
#include "measure/loudness_statistics.h"
#include "measure/true_peak_meter.h"
#include "measurements.h"

namespace cli {
namespace {

// The block size and request rate the library's own loudness export uses,
// so that the integrated loudness is the same value.
constexpr std::uint32_t kBlockFrames = 2048;
constexpr std::int32_t kRequestRate = 1;

struct SndfileCloser {
  void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

// The decoder reports frames through a 32-bit variable, which is then widened into the 64-bit
// field.
tonalyx::DecodedAudio decodeWithLibrary(const std::string& path) {
  tonalyx::DecodedAudio decoded;
  std::uint32_t frames = 0;
  decoded.samples.reset(
      tonalyx::decodeAudioFile(path.c_str(), &decoded.channels, &decoded.sampleRate, &frames));
  if (!decoded.samples) {
    throw std::runtime_error("cannot decode the file");
  }
  decoded.frames = frames;
  return decoded;
}

tonalyx::DecodedAudio decodeWithSndfile(const std::string& path) {
  SF_INFO info{};
  const std::unique_ptr<SNDFILE, SndfileCloser> file{sf_open(path.c_str(), SFM_READ, &info)};
  // A channel count of zero must be ruled out here, because the length check below divides by it.
  if (!file || info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    throw std::runtime_error("cannot decode the file");
  }
  const auto channels = static_cast<std::size_t>(info.channels);
  // Keeps the total number of samples within 32 bits: a stereo file may have at most 2147483647
  // frames. Dividing the limit avoids a product that could overflow.
  if (static_cast<std::uint64_t>(info.frames) >
      std::numeric_limits<std::uint32_t>::max() / channels) {
    throw std::runtime_error("the file is too long");
  }
  tonalyx::DecodedAudio decoded;
  decoded.samples = tonalyx::allocateSamples(static_cast<std::size_t>(info.frames) * channels);
  if (!decoded.samples) {
    throw std::runtime_error("not enough memory to decode the file");
  }
  // Compressed formats may announce a frame count only approximately; what
  // was read counts.
  const sf_count_t read = sf_readf_float(file.get(), decoded.samples.get(), info.frames);
  decoded.channels = static_cast<std::uint32_t>(info.channels);
  decoded.sampleRate = static_cast<std::uint32_t>(info.samplerate);
  // A negative count is taken as 0. The buffer may be larger than the frames counted here, so
  // later loops must go by frames.
  decoded.frames = static_cast<std::uint64_t>(std::max<sf_count_t>(read, 0));
  return decoded;
}

// The library's key finding on decoded frames: the single-precision mean of
// each frame's channels goes to the key finder.
std::int32_t keyOf(const tonalyx::DecodedAudio& audio) {
  // A factor of 0 marks a rate the key finder cannot work with, so it is tested before the mono
  // copy is built.
  if (tonalyx::keyfinder::decimationFactor(audio.sampleRate) == 0) {
    throw std::runtime_error("the sample rate is too low to find a key");
  }
  tonalyx::keyfinder::AudioData mono;
  mono.setChannels(1);
  mono.setFrameRate(audio.sampleRate);
  mono.addToSampleCount(static_cast<unsigned>(audio.frames));
  const float divisor = static_cast<float>(audio.channels);
  for (std::uint64_t frame = 0; frame < audio.frames; ++frame) {
    const float* first = audio.samples.get() + frame * audio.channels;
    float sum = 0.0f;
    for (std::uint32_t channel = 0; channel < audio.channels; ++channel) {
      sum += first[channel];
    }
    // The sum and the division stay in float and only the result is widened; doing them in double
    // could round differently and shift the key finder's input. Samples 0.5 and 0.25 give 0.375.
    mono.setSample(static_cast<unsigned>(frame), static_cast<double>(sum / divisor));
  }
  const tonalyx::keyfinder::KeyFinder finder;
  return static_cast<std::int32_t>(finder.keyOfAudio(mono));
}

}  // namespace

TrackAnalysis analyzeTrack(const std::string& path) {
  // The extension alone decides; a failure in one decoder does not lead to a try with the other.
  const tonalyx::DecodedAudio audio =
      hasAudioExtension(path) ? decodeWithLibrary(path) : decodeWithSndfile(path);
  // Tested before the meters are prepared with this rate.
  if (!tonalyx::LoudnessMeter::canMeasure(audio.sampleRate)) {
    throw std::runtime_error("the sample rate cannot be measured");
  }
  const auto channels = static_cast<std::int32_t>(audio.channels);
  tonalyx::LoudnessMeter meter;
  meter.prepare(audio.sampleRate, channels, static_cast<std::int32_t>(kBlockFrames), kRequestRate);
  tonalyx::TruePeakMeter peaks;
  peaks.prepare(audio.sampleRate, channels);
  tonalyx::LoudnessStatistics statistics;
  statistics.prepare(audio.sampleRate, channels);
  // The last block holds what is left: 5000 frames go through as 2048, 2048 and 904. Offsets count
  // frames, so they are multiplied by the channel count to reach the sample.
  for (std::uint64_t offset = 0; offset < audio.frames; offset += kBlockFrames) {
    const float* block = audio.samples.get() + offset * audio.channels;
    const auto frames =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockFrames, audio.frames - offset));
    meter.addInterleaved(block, audio.channels, frames);
    peaks.addInterleaved(block, audio.channels, frames);
    statistics.addInterleaved(block, audio.channels, frames);
  }

  TrackAnalysis analysis;
  analysis.channels = audio.channels;
  analysis.sampleRate = audio.sampleRate;
  analysis.frames = audio.frames;
  // When the meter has no value, its marker is not copied and the field keeps its initial state,
  // so the marker cannot be mistaken for a loudness.
  if (meter.integratedLoudness() != tonalyx::LoudnessMeter::notMeasured) {
    analysis.integratedLoudness = meter.integratedLoudness();
  }
  analysis.samplePeak = peaks.samplePeak();
  analysis.truePeak = peaks.truePeak();
  analysis.maxMomentaryLoudness = statistics.maxMomentaryLoudness();
  analysis.maxShortTermLoudness = statistics.maxShortTermLoudness();
  analysis.loudnessRange = statistics.loudnessRange();
  analysis.gatingBlockPowers = statistics.gatingBlockPowers();
  // A rate too low for key finding throws here, and the loudness results gathered above are lost
  // with it.
  analysis.keyCode = keyOf(audio);
  return analysis;
}

}  // namespace cli
