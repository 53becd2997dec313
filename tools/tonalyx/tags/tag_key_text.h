#pragma once

#include <cstdint>
#include <string>

#include "key_names.h"

namespace cli {

// The key as tags carry it: the short ASCII names players and DJ software
// read ("F#m", "Bb", "Ebm"; "A#", "D#m" with sharps), or the Camelot and
// Open Key codes. Empty for codes other than 0..23 (silence).
std::string tagKeyText(std::int32_t code, KeyNotation notation);

}  // namespace cli
