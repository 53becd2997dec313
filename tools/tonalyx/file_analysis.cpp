#include "file_analysis.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "content_route.h"
#include "failure_reason.h"
#include "library_messages.h"
#include "loudness_measurement.h"
#include "stream_measurements.h"

namespace cli {
namespace {

// The library's own block length, which is also what its loudness meter is
// fed at a time.
constexpr std::size_t kBlockFrames = 2048;

}  // namespace

FileReport analyzeFile(const std::string& path, const AnalysisOptions& options,
                       const std::atomic<bool>& stop) {
  FileReport report{path, {}, {}, {}, {}};
  LibraryMessages messages;
  const tonalyx::OpenedAudio audio = openForMeasuring(path);
  if (audio.status != tonalyx::OpenStatus::opened) {
    report.error = failureReason(path, messages.take());
    return report;
  }
  tonalyx::BlockReader& reader = *audio.reader;

  std::vector<std::unique_ptr<Measurement>> measurements;
  if (options.info) {
    measurements.push_back(makeInfoMeasurement());
  }
  if (options.loudness) {
    measurements.push_back(makeLoudnessMeasurement(options.levels));
  }
  if (options.key) {
    measurements.push_back(makeKeyMeasurement(options.maxSeconds, options.notation));
  }
  for (const auto& measurement : measurements) {
    measurement->start(reader.channels(), reader.sampleRate());
  }

  // The key alone, limited to the opening seconds, needs no more than those,
  // as with detectKey.
  std::uint64_t wanted = UINT64_MAX;
  if (!options.info && !options.loudness && options.maxSeconds > 0) {
    wanted = std::uint64_t{options.maxSeconds} * reader.sampleRate();
  }

  // Every decoded block goes to every measurement, here and nowhere else.
  std::vector<float> block(kBlockFrames * reader.channels());
  std::uint64_t frames = 0;
  while (!reader.ended() && frames < wanted) {
    if (stop.load(std::memory_order_relaxed)) {
      report.error = "interrupted";
      return report;
    }
    const std::size_t ask =
        static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, wanted - frames));
    const std::size_t got = reader.read(block.data(), ask);
    if (reader.failed()) {
      break;
    }
    for (const auto& measurement : measurements) {
      measurement->add(block.data(), got);
    }
    frames += got;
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
