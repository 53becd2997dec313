#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "command_line.h"
#include "key_names.h"
#include "report.h"

namespace cli {

// What the measuring commands ask of the analysis library for each file.
struct AnalysisOptions {
  bool info = true;  // channels, sample_rate, frames, duration_s, peak_dbfs
  bool loudness = true;
  bool key = true;
  // With the loudness: true peak, maximum momentary and short-term
  // loudness, loudness range, and what the album and tag passes need.
  bool levels = true;
  std::uint32_t maxSeconds = 0;      // the key of the opening seconds only; 0: all
  bool tempo = false;                // bpm, bpm_confidence
  std::optional<BpmRange> bpmRange;  // the library's default range when unset
  bool codec = false;                // codec (info)
  bool tags = false;                 // the tags the file carries, as a "tags" object
  KeyNotation notation = KeyNotation::standard;
};

// Measures the file in one decode through the analysis library and reports
// the fields asked for. Stops early, failing as interrupted, once `stop` is
// set; a file that cannot be read fails with the library's status.
FileReport analyzeFile(const std::string& path, const AnalysisOptions& options,
                       const std::atomic<bool>& stop);

}  // namespace cli
