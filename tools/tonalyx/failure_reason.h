#pragma once

#include <string>

namespace cli {

// Why a file could not be decoded, in the user's terms: "file not found",
// "permission denied", "is a folder", "empty", "truncated", or "not audio"
// followed by what the library said.
std::string failureReason(const std::string& path, const std::string& libraryMessage);

// The system's text for an errno value in the tool's spelling, lower case:
// "no space left on device", "file too large", "input/output error".
std::string systemErrorText(int error);

}  // namespace cli
