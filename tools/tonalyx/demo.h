#pragma once

#include <string>
#include <vector>

namespace cli {

// Writes a few short WAV files into folder for the built-in demo (two chord
// progressions in known keys, a 1 kHz tone at -23 dBFS, digital silence) and
// returns their paths.
std::vector<std::string> writeDemoFiles(const std::string& folder);

}  // namespace cli
