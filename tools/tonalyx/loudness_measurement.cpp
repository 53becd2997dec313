/*
 * Measures integrated loudness and, when asked, peaks and further loudness values from the same
 * blocks of samples. start settles whether the rate can be measured and prepares the meters, add
 * feeds them, and finish turns their state into fields and levels. The rate and the request for
 * levels together decide which meters run, and each step tests them again.
 */
#include "loudness_measurement.h"

#include <optional>

#include "loudness/loudness_meter.h"
#include "measure/true_peak_meter.h"

namespace cli {
namespace {

// An absent value still yields a field, a null one shown as "-".
Field loudnessField(const char* name, std::optional<double> lufs) {
  return lufs ? numberField(name, *lufs, 2, "LUFS") : nullField(name, "-");
}

class LoudnessMeasurement final : public Measurement {
 public:
  // The roles are kept because the loudness meter can be prepared only once start knows the
  // channels and rate.
  LoudnessMeasurement(bool levels, std::vector<tonalyx::ChannelRole> roles)
      : levels_(levels), roles_(std::move(roles)) {}

  void start(std::uint32_t channels, std::uint32_t sampleRate) override {
    channels_ = channels;
    measurable_ = tonalyx::LoudnessMeter::canMeasure(static_cast<double>(sampleRate));
    if (!measurable_) {
      return;
    }
    statistics_.prepare(sampleRate, static_cast<std::int32_t>(channels),
                        tonalyx::LoudnessMeter::Mode::standards, roles_);
    if (levels_) {
      // Prepared only when levels are wanted; add and finish must keep the same condition, or they
      // would use an unprepared meter.
      peaks_.prepare(sampleRate, static_cast<std::int32_t>(channels));
    }
  }

  void add(const float* samples, std::size_t frames) override {
    if (!measurable_) {
      return;
    }
    // Narrowed to 32 bits, so one block must have fewer than 2^32 frames.
    const auto count = static_cast<std::uint32_t>(frames);
    statistics_.addInterleaved(samples, channels_, count);
    if (levels_) {
      peaks_.addInterleaved(samples, channels_, count);
    }
  }

  void finish(FileReport& report) override {
    // Runs even at an unmeasurable rate, so the report always gets a loudness_lufs field, null
    // with the reason if need be.
    addIntegratedLoudness(report);
    if (levels_ && measurable_) {
      addLevels(report);
    }
  }

 private:
  void addIntegratedLoudness(FileReport& report) const {
    // The meter is asked only if start prepared it; the two ways to have no value are told apart
    // below.
    const std::optional<double> lufs =
        measurable_ ? statistics_.integratedLoudness() : std::nullopt;
    if (!measurable_) {
      report.fields.push_back(nullField("loudness_lufs", "unmeasurable rate"));
    } else if (!lufs) {
      report.fields.push_back(nullField("loudness_lufs", "no signal"));
    } else {
      report.fields.push_back(numberField("loudness_lufs", *lufs, 1, "LUFS"));
      // Set only when there is a value; in the null cases the report's level stays as it was.
      report.levels.integratedLoudness = *lufs;
    }
  }

  void addLevels(FileReport& report) const {
    report.fields.push_back(numberField("sample_peak", peaks_.samplePeak(), 6));
    report.fields.push_back(numberField("true_peak", peaks_.truePeak(), 6));
    // Zero has no logarithm, so a silent file gets a null field in place of a decibel value.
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
    report.levels.samplePeak = peaks_.samplePeak();
    report.levels.truePeak = peaks_.truePeak();
    // Block powers are handed on because the loudness of an album has to be gated over the blocks
    // of all its tracks and cannot be had from the tracks' results.
    report.levels.gatingBlockPowers = statistics_.gatingBlockPowers();
  }

  bool levels_;
  std::vector<tonalyx::ChannelRole> roles_;
  tonalyx::TruePeakMeter peaks_;
  tonalyx::LoudnessMeter statistics_;
  std::uint32_t channels_ = 0;
  bool measurable_ = false;
};

}  // namespace

std::unique_ptr<Measurement> makeLoudnessMeasurement(bool levels,
                                                     std::vector<tonalyx::ChannelRole> roles) {
  return std::make_unique<LoudnessMeasurement>(levels, std::move(roles));
}

}  // namespace cli
