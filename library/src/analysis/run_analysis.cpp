/*
 * Drives one analysis from source to finished measures, either by pulling blocks from a decoder
 * that was chosen by the file's content or by walking samples already in memory. Both paths share
 * one loop: ask whether to cancel, take at most kMaxBlockFrames, feed the TrackAnalyzer, then
 * report progress. The loop ends once the analyzer has the frames it wants or the source runs out,
 * and the analyzer is finished once, after the last block. Cancellation and decoding errors return
 * early with the measures left at their defaults. Probing opens the file the same way but copies
 * only the format.
 */
#include "analysis/run_analysis.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "analysis/track_analyzer.h"

namespace tonalyx {
namespace {

// Reports progress about once a second of audio, and stops on request.
class ProgressGate {
 public:
  // Keeps a reference to the callbacks, so they must outlive the gate. The interval is at least 1
  // because advance() divides by it, and a reader could report a rate of 0.
  ProgressGate(const AnalysisCallbacks& callbacks, std::uint32_t sampleRate, std::uint64_t expected)
      : callbacks_(callbacks),
        interval_(std::max<std::uint64_t>(sampleRate, 1)),
        expected_(expected),
        next_(interval_) {}

  bool cancelled() const { return callbacks_.cancelRequested && callbacks_.cancelRequested(); }

  // Moves the threshold to the next whole second beyond `done`, so a large step causes one report
  // and not a backlog. At 44100 Hz with blocks of 2048 frames, the first report comes at 45056
  // frames and the next threshold is 88200.
  void advance(std::uint64_t done) {
    if (callbacks_.progress && done >= next_) {
      callbacks_.progress(done, expected_);
      next_ = (done / interval_ + 1) * interval_;
    }
  }

  // Ignores the threshold, so even a track shorter than a second gets one report.
  void finish(std::uint64_t done) const {
    if (callbacks_.progress) {
      callbacks_.progress(done, expected_);
    }
  }

 private:
  const AnalysisCallbacks& callbacks_;
  std::uint64_t interval_;
  std::uint64_t expected_;
  // Initialised from interval_, which therefore has to stay declared before it.
  std::uint64_t next_;
};

}  // namespace

AnalysisOutcome analyzeAudioFile(const char* path, const AnalysisChoice& choice,
                                 const AnalysisCallbacks& callbacks) {
  AnalysisOutcome outcome;
  OpenedByContent opened = openAudioByContent(path);
  if (opened.failure != OpenFailure::None) {
    outcome.failure = opened.failure;
    outcome.failureDetail = opened.codecDetail;
    return outcome;
  }
  // The reader stays owned by `opened`, which lives until the function returns.
  BlockReader& reader = *opened.reader;
  const std::uint32_t channels = reader.channels();
  TrackAnalyzer analyzer(choice, channels, reader.sampleRate(), reader.channelRoles());
  ProgressGate gate(callbacks, reader.sampleRate(), reader.lengthHint());

  const std::uint64_t wanted = analyzer.framesWanted();
  // Holds one full block of interleaved samples, e.g. 4096 floats for stereo.
  std::vector<float> block(TrackAnalyzer::kMaxBlockFrames * std::max<std::uint32_t>(channels, 1));
  std::uint64_t done = 0;
  while (done < wanted && !reader.ended()) {
    if (gate.cancelled()) {
      outcome.cancelled = true;
      return outcome;
    }
    const auto ask = static_cast<std::size_t>(
        std::min<std::uint64_t>(TrackAnalyzer::kMaxBlockFrames, wanted - done));
    const std::size_t got = reader.read(block.data(), ask);
    // Checked before the block is used, so samples from a failed read never reach the analyzer.
    if (reader.failed()) {
      outcome.failure = OpenFailure::Damaged;
      return outcome;
    }
    if (got > 0) {
      analyzer.add(block.data(), got);
      done += got;
      gate.advance(done);
    }
    // A short read is taken as the end of the audio; the frames it did deliver have already been
    // added.
    if (got < ask) {
      break;
    }
  }
  gate.finish(done);
  outcome.analysis = analyzer.finish();
  outcome.analysis.codec = codecName(opened.codec);
  // `Other` stands for a codec without a name of its own here, so the detail found on opening
  // serves as the name.
  if (opened.codec == AudioCodec::Other) {
    outcome.analysis.codec = opened.codecDetail;
  }
  return outcome;
}

AnalysisOutcome probeAudioFile(const char* path) {
  AnalysisOutcome outcome;
  const OpenedByContent opened = openAudioByContent(path);
  if (opened.failure != OpenFailure::None) {
    outcome.failure = opened.failure;
    outcome.failureDetail = opened.codecDetail;
    return outcome;
  }
  outcome.analysis.channels = opened.reader->channels();
  outcome.analysis.sampleRate = opened.reader->sampleRate();
  // The length announced by the headers, not a count of decoded frames as in analyzeAudioFile().
  outcome.analysis.frames = opened.reader->lengthHint();
  outcome.analysis.codec = codecName(opened.codec);
  if (opened.codec == AudioCodec::Other) {
    outcome.analysis.codec = opened.codecDetail;
  }
  return outcome;
}

template <typename Sample>
AnalysisOutcome analyzeSamples(const Sample* samples, std::uint64_t frames, std::uint32_t channels,
                               std::uint32_t sampleRate, const AnalysisChoice& choice,
                               const AnalysisCallbacks& callbacks) {
  AnalysisOutcome outcome;
  TrackAnalyzer analyzer(choice, channels, sampleRate, {});
  ProgressGate gate(callbacks, sampleRate, frames);
  // framesWanted() may be the largest 64-bit value, meaning no limit; the minimum then leaves the
  // caller's frame count.
  const std::uint64_t wanted = std::min(frames, analyzer.framesWanted());

  std::vector<float> converted;
  if constexpr (!std::is_same_v<Sample, float>) {
    // Float input is passed on in place, so only the other sample types pay for a buffer.
    converted.resize(TrackAnalyzer::kMaxBlockFrames * channels);
  }
  std::uint64_t done = 0;
  while (done < wanted) {
    if (gate.cancelled()) {
      outcome.cancelled = true;
      return outcome;
    }
    const auto take = static_cast<std::size_t>(
        std::min<std::uint64_t>(TrackAnalyzer::kMaxBlockFrames, wanted - done));
    // `done` counts frames, so it is scaled by the channels: after 2048 stereo frames the next
    // block starts at sample 4096.
    const Sample* first = samples + done * channels;
    if constexpr (std::is_same_v<Sample, float>) {
      analyzer.add(first, take);
    } else {
      const std::size_t values = take * channels;
      for (std::size_t i = 0; i < values; ++i) {
        if constexpr (std::is_same_v<Sample, std::int16_t>) {
          // Maps -32768 to exactly -1.0 and 32767 to just under 1.0.
          converted[i] = static_cast<float>(first[i]) / 32768.0f;
        } else {
          converted[i] = static_cast<float>(first[i]);
        }
      }
      analyzer.add(converted.data(), take);
    }
    done += take;
    gate.advance(done);
  }
  gate.finish(done);
  outcome.analysis = analyzer.finish();
  return outcome;
}

// The template's body is visible only in this source file, so each sample type declared `extern
// template` in the header needs its instantiation here.
template AnalysisOutcome analyzeSamples<float>(const float*, std::uint64_t, std::uint32_t,
                                               std::uint32_t, const AnalysisChoice&,
                                               const AnalysisCallbacks&);
template AnalysisOutcome analyzeSamples<double>(const double*, std::uint64_t, std::uint32_t,
                                                std::uint32_t, const AnalysisChoice&,
                                                const AnalysisCallbacks&);
template AnalysisOutcome analyzeSamples<std::int16_t>(const std::int16_t*, std::uint64_t,
                                                      std::uint32_t, std::uint32_t,
                                                      const AnalysisChoice&,
                                                      const AnalysisCallbacks&);

}  // namespace tonalyx
