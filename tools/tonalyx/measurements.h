#pragma once

#include <cstdint>
#include <string>

#include "report.h"

namespace cli {

// Each measurement calls the library for one file and adds its fields to the
// report, or sets the report's error. They stop at the first error.
void measureInfo(FileReport& report);
void measureLoudness(FileReport& report);
void measureKey(FileReport& report, std::uint32_t maxSeconds);
void reencode(FileReport& report);

// True for names the library decodes (".wav" or ".mp3", any case).
bool hasAudioExtension(const std::string& path);

}  // namespace cli
