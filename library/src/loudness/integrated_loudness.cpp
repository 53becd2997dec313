#include "loudness/integrated_loudness.h"

#include <cstdint>

#include "decode/stream_audio_file.h"
#include "loudness/loudness_meter.h"

namespace tonalyx {
namespace {

// Measures the blocks as they are decoded, each block of kBlockFrames frames
// as one call of the meter.
class LoudnessSink final : public BlockSink {
 public:
  std::uint64_t start(std::uint32_t channels, std::uint32_t sampleRate) override {
    channels_ = channels;
    // Below 10 Hz a sub-block would hold no sample: such a file cannot be
    // measured, which counts as a failure. It is still decoded to the end,
    // so that a damaged file reports its damage as before.
    measurable_ = LoudnessMeter::canMeasure(static_cast<double>(sampleRate));
    if (measurable_) {
      meter_.prepare(static_cast<double>(sampleRate), static_cast<std::int32_t>(channels),
                     static_cast<std::int32_t>(kBlockFrames), 1);
    }
    return kAllFrames;
  }

  void add(const float* samples, std::size_t frames) override {
    if (measurable_) {
      meter_.addInterleaved(samples, channels_, static_cast<std::uint32_t>(frames));
    }
  }

  float result() const { return measurable_ ? meter_.integratedLoudness() : 0.0f; }

 private:
  LoudnessMeter meter_;
  std::uint32_t channels_ = 0;
  bool measurable_ = false;
};

}  // namespace

float integratedLoudnessOfFile(const char* path) {
  LoudnessSink sink;
  if (streamAudioFile(path, sink) != OpenStatus::opened) {
    return 0.0f;
  }
  return sink.result();
}

}  // namespace tonalyx
