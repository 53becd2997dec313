#pragma once

#include <string>

namespace cli {

// Why a file could not be decoded, in the user's terms: "file not found",
// "permission denied", "is a folder", "empty", "truncated", or "not audio"
// followed by what the library said.
std::string failureReason(const std::string& path, const std::string& libraryMessage);

}  // namespace cli
