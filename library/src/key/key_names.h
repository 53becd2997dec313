#pragma once

#include <cstdint>
#include <string_view>

namespace tonalyx {

// Display names of key codes 0..23 ("A major", "B-flat minor", ...); empty
// for any other code.
std::string_view keyName(std::int32_t code) noexcept;

// Camelot wheel position of key codes 0..23: the number on the circle of
// fifths with "B" for major and "A" for minor ("8B" is C major, "8A" A minor),
// so that neighbours mix harmonically; empty for any other code.
std::string_view camelotCode(std::int32_t code) noexcept;

}  // namespace tonalyx
