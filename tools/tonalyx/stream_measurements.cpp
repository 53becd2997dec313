/*
 * Implements two measurements over streamed audio: one counts frames and tracks the peak, the
 * other feeds a key detector. Both take the layout from start, which must run before add because
 * the channel count tells how many samples a frame has. Their running state becomes report fields
 * in finish, and each object accumulates over a single file.
 */
#include "stream_measurements.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "key/exception.h"
#include "key/key_stream.h"
#include "key_fields.h"
#include "measure/largest_magnitude.h"

namespace cli {
namespace {

class InfoMeasurement final : public Measurement {
 public:
  void start(std::uint32_t channels, std::uint32_t sampleRate) override {
    channels_ = channels;
    sampleRate_ = sampleRate;
  }

  void add(const float* samples, std::size_t frames) override {
    peak_ = std::max(peak_, tonalyx::largestMagnitude(samples, frames * channels_));
    frames_ += frames;
  }

  void finish(FileReport& report) override {
    report.fields.push_back(integerField("channels", channels_));
    report.fields.push_back(integerField("sample_rate", sampleRate_));
    report.fields.push_back(integerField("frames", static_cast<long long>(frames_)));
    report.fields.push_back(numberField(
        "duration_s", sampleRate_ ? static_cast<double>(frames_) / sampleRate_ : 0.0, 2, "s"));
    // Silence has no finite decibel value, as the logarithm of 0 is minus infinity, so it becomes
    // null. A peak of 0.5 gives about -6.02.
    if (peak_ > 0.0f) {
      report.fields.push_back(numberField("peak_dbfs", 20.0 * std::log10(peak_), 2, "dBFS"));
    } else {
      report.fields.push_back(nullField("peak_dbfs", "silent"));
    }
  }

 private:
  std::uint32_t channels_ = 0;
  std::uint32_t sampleRate_ = 0;
  std::uint64_t frames_ = 0;
  float peak_ = 0.0f;
};

class KeyMeasurement final : public Measurement {
 public:
  KeyMeasurement(std::uint32_t maxSeconds, KeyNotation notation)
      : maxSeconds_(maxSeconds), notation_(notation) {}

  void start(std::uint32_t channels, std::uint32_t sampleRate) override {
    channels_ = channels;
    // Widened to 64 bits before multiplying so that a long limit cannot overflow: 30 s at 44100 Hz
    // is 1323000 frames. No limit becomes the largest count.
    wanted_ = maxSeconds_ == 0 ? UINT64_MAX : std::uint64_t{maxSeconds_} * sampleRate;
    try {
      stream_.emplace(sampleRate);
    } catch (const tonalyx::keyfinder::Exception&) {
      // An empty stream_ marks the key as failed: add then ignores the blocks and finish reports
      // code -2.
      stream_.reset();
    }
  }

  void add(const float* samples, std::size_t frames) override {
    // taken_ never passes wanted_, so the subtraction cannot wrap. The block that crosses the
    // limit is used in part: with 1000 frames left, a block of 1152 gives 1000.
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, wanted_ - taken_));
    if (!stream_ || count == 0) {
      return;
    }
    taken_ += count;
    try {
      stream_->addInterleaved(samples, channels_, count);
    } catch (const tonalyx::keyfinder::Exception&) {
      stream_.reset();
    }
  }

  void finish(FileReport& report) override {
    std::int32_t code = -2;
    if (stream_) {
      try {
        code = static_cast<std::int32_t>(stream_->finish());
      } catch (const tonalyx::keyfinder::Exception&) {
        code = -2;
      }
    }
    addKeyFields(report, code, notation_);
    // Negative codes reach the printed fields only; keyCode stays unset for them.
    if (code >= 0) {
      report.levels.keyCode = code;
    }
  }

 private:
  std::uint32_t maxSeconds_;
  KeyNotation notation_;
  std::uint32_t channels_ = 0;
  std::uint64_t wanted_ = 0;
  std::uint64_t taken_ = 0;
  std::optional<tonalyx::keyfinder::KeyStream> stream_;
};

}  // namespace

std::unique_ptr<Measurement> makeInfoMeasurement() { return std::make_unique<InfoMeasurement>(); }

std::unique_ptr<Measurement> makeKeyMeasurement(std::uint32_t maxSeconds, KeyNotation notation) {
  return std::make_unique<KeyMeasurement>(maxSeconds, notation);
}

}  // namespace cli
