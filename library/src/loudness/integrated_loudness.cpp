#include "loudness/integrated_loudness.h"

#include <cstdint>
#include <optional>

#include "decode/stream_audio_file.h"
#include "loudness/loudness_meter.h"

namespace tonalyx {
namespace {

// -300 LUFS: the file decoded, but no gating block passed the gates.
constexpr float kNotMeasured = -300.0f;

// Measures the blocks as they are decoded.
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
                     LoudnessMeter::Mode::quantisedFromStart);
    }
    return kAllFrames;
  }

  void add(const float* samples, std::size_t frames) override {
    if (measurable_) {
      meter_.addInterleaved(samples, channels_, static_cast<std::uint32_t>(frames));
    }
  }

  float result() const {
    if (!measurable_) {
      return 0.0f;
    }
    const std::optional<double> lufs = meter_.integratedLoudness();
    return lufs ? static_cast<float>(*lufs) : kNotMeasured;
  }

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
