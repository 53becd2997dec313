#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "key_names.h"
#include "report.h"

namespace cli {

struct AnalysisOptions {
  bool info = true;
  bool loudness = true;
  bool key = true;
  // With the loudness: true peak, maximum momentary and short-term
  // loudness, loudness range.
  bool levels = true;
  std::uint32_t maxSeconds = 0;
  KeyNotation notation = KeyNotation::standard;
};

// Decodes the file once and hands every block to each measurement asked
// for; the values equal what decodeAudio, intgLoudness and detectKey give
// for the same file. Stops early, with the error "interrupted", once `stop`
// is set.
FileReport analyzeFile(const std::string& path, const AnalysisOptions& options,
                       const std::atomic<bool>& stop);

}  // namespace cli
