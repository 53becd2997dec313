#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cli {

// How a key is written into tags: "standard" short names as most players
// show them ("F#m", "Bb", "Ebm"), "sharps" only ("A#", "D#m"), "camelot"
// ("11A") or "openkey" ("4m").
enum class KeyNotation { Standard, Sharps, Camelot, OpenKey };

std::optional<KeyNotation> parseKeyNotation(const std::string& name);

// The key code (0..23) in that notation; empty for other codes (silence).
std::string keyText(std::int32_t code, KeyNotation notation);

}  // namespace cli
