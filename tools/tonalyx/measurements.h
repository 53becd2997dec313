#pragma once

#include <string>

#include "report.h"

namespace cli {

// Rewrites the file through encodeAudio and reports its new size, or why it
// was refused.
void reencode(FileReport& report);

}  // namespace cli
