#pragma once

#include <string>

#include "report.h"

namespace cli {

// Rewrites the file through encodeAudio and reports its new size, or why it
// was refused.
void reencode(FileReport& report);

// True for names the library decodes (".wav" or ".mp3", any case).
bool hasAudioExtension(const std::string& path);

}  // namespace cli
