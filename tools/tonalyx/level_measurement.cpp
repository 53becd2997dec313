/*
 * Feeds the same decoded samples to a peak meter and a loudness meter and reports both at the end.
 * start must come first, as it decides whether the rate can be measured and prepares the meters;
 * add then takes each block and finish reads the totals. At an unsuitable rate nothing is fed and
 * no field is added.
 */
#include "level_measurement.h"

#include <optional>

#include "loudness/loudness_meter.h"
#include "measure/loudness_statistics.h"
#include "measure/true_peak_meter.h"

namespace cli {
namespace {

// An absent value still yields a field, a null one shown as "-".
Field loudnessField(const char* name, std::optional<double> lufs) {
  return lufs ? numberField(name, *lufs, 2, "LUFS") : nullField(name, "-");
}

class LevelMeasurement final : public Measurement {
 public:
  void start(std::uint32_t channels, std::uint32_t sampleRate) override {
    channels_ = channels;
    // The same rates as the loudness meter; others report nothing.
    measurable_ = tonalyx::LoudnessMeter::canMeasure(static_cast<double>(sampleRate));
    if (measurable_) {
      peaks_.prepare(sampleRate, static_cast<std::int32_t>(channels));
      statistics_.prepare(sampleRate, static_cast<std::int32_t>(channels));
    }
  }

  void add(const float* samples, std::size_t frames) override {
    if (measurable_) {
      // The count is narrowed to 32 bits, so one block must have fewer than 2^32 frames.
      const auto count = static_cast<std::uint32_t>(frames);
      peaks_.addInterleaved(samples, channels_, count);
      statistics_.addInterleaved(samples, channels_, count);
    }
  }

  void finish(FileReport& report) override {
    if (!measurable_) {
      return;
    }
    report.fields.push_back(numberField("sample_peak", peaks_.samplePeak(), 6));
    report.fields.push_back(numberField("true_peak", peaks_.truePeak(), 6));
    // A peak of zero has no decibel value, its logarithm being minus infinity, so silence is
    // reported as null.
    if (peaks_.truePeak() > 0.0) {
      report.fields.push_back(
          numberField("true_peak_dbtp", tonalyx::peakDecibels(peaks_.truePeak()), 2, "dBTP"));
    } else {
      report.fields.push_back(nullField("true_peak_dbtp", "silent"));
    }
    report.fields.push_back(
        loudnessField("max_momentary_lufs", statistics_.maxMomentaryLoudness()));
    report.fields.push_back(
        loudnessField("max_short_term_lufs", statistics_.maxShortTermLoudness()));
    report.fields.push_back(numberField("loudness_range_lu", statistics_.loudnessRange(), 2, "LU"));
    // Later passes take these numbers from the report, so they are stored beside the fields.
    report.levels.samplePeak = peaks_.samplePeak();
    report.levels.truePeak = peaks_.truePeak();
    report.levels.gatingBlockPowers = statistics_.gatingBlockPowers();
  }

 private:
  tonalyx::TruePeakMeter peaks_;
  tonalyx::LoudnessStatistics statistics_;
  std::uint32_t channels_ = 0;
  bool measurable_ = false;
};

}  // namespace

std::unique_ptr<Measurement> makeLevelMeasurement() { return std::make_unique<LevelMeasurement>(); }

}  // namespace cli
