/*
 * Feeds each block of a track to the meters that were asked for and collects their results at the
 * end. The constructor decides which meters run, add() passes every block to those, and finish()
 * reads them under the same conditions, so a measure that did not run stays empty. A key finder
 * that throws is dropped while the other measures carry on.
 */
#include "analysis/track_analyzer.h"

#include <algorithm>
#include <limits>

#include "key/exception.h"
#include "measure/largest_magnitude.h"

namespace tonalyx {
namespace {

// Serves as "no limit": taking a minimum with it leaves the other value unchanged.
constexpr std::uint64_t kAllFrames = std::numeric_limits<std::uint64_t>::max();

}  // namespace

TrackAnalyzer::TrackAnalyzer(const AnalysisChoice& choice, std::uint32_t channels,
                             std::uint32_t sampleRate, std::span<const ChannelRole> roles)
    : choice_(choice), channels_(channels), sampleRate_(sampleRate) {
  const auto rate = static_cast<double>(sampleRate);
  const auto channelCount = static_cast<std::int32_t>(channels);
  // When the rate cannot be measured the flag stays false, and add() and finish() both pass over
  // the unprepared meter.
  if (choice_.loudness && LoudnessMeter::canMeasure(rate)) {
    loudnessMeasurable_ = true;
    loudness_.prepare(rate, channelCount, LoudnessMeter::Mode::standards, roles);
  }
  if (choice_.peaks && sampleRate > 0) {
    peaks_.prepare(rate, channelCount);
  }
  if (choice_.key) {
    // Widened to 64 bits before multiplying: 100000 seconds at 48000 Hz is 4.8 billion frames,
    // more than 32 bits hold.
    keyFramesWanted_ =
        choice_.keyMaxSeconds == 0 ? kAllFrames : std::uint64_t{choice_.keyMaxSeconds} * sampleRate;
    try {
      key_.emplace(sampleRate);
    } catch (const keyfinder::Exception&) {
      key_.reset();  // a rate the key finder cannot analyse
    }
  }
  if (choice_.tempo && tempo::TempoStream::canMeasure(sampleRate) && choice_.bpmRange.valid()) {
    tempo_.emplace(sampleRate, choice_.bpmRange);
  }
}

std::uint64_t TrackAnalyzer::framesWanted() const noexcept {
  // With no measure chosen the whole track is still wanted, so that its frames are counted.
  if (choice_.peaks || choice_.samplePeak || choice_.loudness || choice_.tempo || !choice_.key) {
    return kAllFrames;
  }
  return keyFramesWanted_;
}

void TrackAnalyzer::add(const float* samples, std::size_t frames) {
  frames_ += frames;
  const auto count = static_cast<std::uint32_t>(frames);
  if (loudnessMeasurable_) {
    loudness_.addInterleaved(samples, channels_, count);
  }
  if (choice_.peaks && sampleRate_ > 0) {
    peaks_.addInterleaved(samples, channels_, count);
  } else if (samplePeakOnly()) {
    // Reached only without `peaks`, whose meter already gives the sample peak.
    samplePeak_ = std::max(samplePeak_, largestMagnitude(samples, frames * channels_));
  }
  if (key_) {
    addToKey(samples, frames);
  }
  if (tempo_) {
    tempo_->addInterleaved(samples, channels_, frames);
  }
}

// Trims the block at the key's time limit, since other measures may need the rest of the track.
// With 30 seconds at 44100 Hz, 1323000 frames are wanted: 645 full blocks give 1320960, the next
// contributes 2040 and later ones nothing.
void TrackAnalyzer::addToKey(const float* samples, std::size_t frames) {
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(frames, keyFramesWanted_ - keyFramesTaken_));
  if (count == 0) {
    return;
  }
  keyFramesTaken_ += count;
  try {
    key_->addInterleaved(samples, channels_, count);
  } catch (const keyfinder::Exception&) {
    // An empty key_ makes later blocks skip the key and finish() report none.
    key_.reset();  // a sample that is not finite
  }
}

TrackAnalysis TrackAnalyzer::finish() {
  TrackAnalysis analysis;
  analysis.channels = channels_;
  analysis.sampleRate = sampleRate_;
  analysis.frames = frames_;
  // Must match the condition in the constructor and add(), or an unprepared meter would be read.
  if (choice_.peaks && sampleRate_ > 0) {
    analysis.samplePeak = peaks_.samplePeak();
    analysis.truePeak = peaks_.truePeak();
  } else if (samplePeakOnly()) {
    analysis.samplePeak = samplePeak_;
  }
  if (loudnessMeasurable_) {
    analysis.loudnessMeasured = true;
    analysis.integratedLoudness = loudness_.integratedLoudness();
    analysis.maxMomentaryLoudness = loudness_.maxMomentaryLoudness();
    analysis.maxShortTermLoudness = loudness_.maxShortTermLoudness();
    analysis.loudnessRange = loudness_.loudnessRange();
    analysis.gatingBlockPowers = loudness_.gatingBlockPowers();
  }
  if (key_) {
    try {
      const keyfinder::KeyStream::Estimate estimate = key_->finishWithSimilarity();
      // The similarity the key finder reports becomes the confidence.
      analysis.key = KeyEstimate{static_cast<int>(estimate.key), estimate.similarity};
    } catch (const keyfinder::Exception&) {
      analysis.key.reset();
    }
  }
  if (tempo_) {
    analysis.tempo = tempo_->finish();
  }
  return analysis;
}

}  // namespace tonalyx
