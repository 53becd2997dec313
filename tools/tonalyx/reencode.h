#pragma once

#include "report.h"

namespace cli {

// `encode`: rewrites the file in place through the library's encodeAudio
// export and reports its new size ("bytes", "result"), or why it was
// refused.
void reencode(FileReport& report);

}  // namespace cli
