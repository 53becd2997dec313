#pragma once

#include <cstdint>
#include <string>

namespace cli {

// "A minor", "B-flat major", ... for key codes 0..23; empty for other codes.
std::string keyName(std::int32_t code);

// The key's position on the Camelot wheel DJs use for harmonic mixing:
// "8A" for A minor, "8B" for C major; empty for codes other than 0..23.
std::string camelotCode(std::int32_t code);

}  // namespace cli
