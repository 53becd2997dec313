#include "file_analysis.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "content_route.h"
#include "decode/stream_audio_file.h"
#include "failure_reason.h"
#include "library_messages.h"
#include "loudness_measurement.h"
#include "stream_measurements.h"

namespace cli {
namespace {

// Hands every decoded block to each measurement, and stops reading once
// `stop` is set.
class MeasurementSink final : public tonalyx::BlockSink {
 public:
  MeasurementSink(std::vector<std::unique_ptr<Measurement>>& measurements, std::uint64_t wanted,
                  const std::atomic<bool>& stop)
      : measurements_(measurements), wanted_(wanted), stop_(stop) {}

  std::uint64_t start(std::uint32_t channels, std::uint32_t sampleRate) override {
    for (const auto& measurement : measurements_) {
      measurement->start(channels, sampleRate);
    }
    return wanted_;
  }
  void add(const float* samples, std::size_t frames) override {
    for (const auto& measurement : measurements_) {
      measurement->add(samples, frames);
    }
  }
  bool keepReading() const override { return !stop_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::unique_ptr<Measurement>>& measurements_;
  std::uint64_t wanted_;
  const std::atomic<bool>& stop_;
};

}  // namespace

FileReport analyzeFile(const std::string& path, const AnalysisOptions& options,
                       const std::atomic<bool>& stop) {
  FileReport report{path, {}, {}, {}, {}, {}};
  LibraryMessages messages;
  const tonalyx::OpenedAudio audio = openForMeasuring(path);
  if (audio.status != tonalyx::OpenStatus::opened) {
    report.error = failureReason(path, messages.take());
    return report;
  }

  std::vector<std::unique_ptr<Measurement>> measurements;
  if (options.info) {
    measurements.push_back(makeInfoMeasurement());
  }
  if (options.loudness) {
    measurements.push_back(makeLoudnessMeasurement(options.levels, audio.reader->channelRoles()));
  }
  if (options.key) {
    measurements.push_back(makeKeyMeasurement(options.maxSeconds, options.notation));
  }

  // The key alone, limited to the opening seconds, needs no more than those,
  // as with detectKey.
  std::uint64_t wanted = tonalyx::BlockSink::kAllFrames;
  if (!options.info && !options.loudness && options.maxSeconds > 0) {
    wanted = std::uint64_t{options.maxSeconds} * audio.reader->sampleRate();
  }
  MeasurementSink sink(measurements, wanted, stop);
  const tonalyx::BlockReader& reader = *audio.reader;
  const std::uint64_t frames = tonalyx::streamOpenedAudio(*audio.reader, sink);
  const bool cutShort = frames < wanted && !reader.ended() && !reader.failed();
  if (cutShort && stop.load(std::memory_order_relaxed)) {
    report.error = "interrupted";
    return report;
  }
  // Files read by content have no library message and no 32-bit frame count.
  const bool failed =
      audio.failureMessage != nullptr ? !tonalyx::readingSucceeded(audio, frames) : reader.failed();
  if (failed) {
    report.error = failureReason(path, messages.take());
    return report;
  }
  for (const auto& measurement : measurements) {
    measurement->finish(report);
  }
  return report;
}

}  // namespace cli
