#pragma once

#include "tonalyx.h"

namespace tonalyx {

// The library's messages. Each is sent as one callback call, exactly as written.
namespace messages {
inline constexpr const char* kFileNotFound = "file not found\n";
inline constexpr const char* kOpenMp3Error = "open mp3 error\n";
inline constexpr const char* kOpenWavError = "open wav error\n";
inline constexpr const char* kFailedToSetParameters = "failed to set parameters\n";
inline constexpr const char* kEncodingFailed = "encoding failed\n";
inline constexpr const char* kFlushFailed = "flush failed\n";
inline constexpr const char* kFailedToOpenOutputFile = "failed to open output file\n";
}  // namespace messages

void installLogCallback(LogCallback callback) noexcept;

// Sends a message to whichever callback the slot holds right now; drops it
// when the slot is empty.
void logMessage(const char* message) noexcept;

}  // namespace tonalyx
