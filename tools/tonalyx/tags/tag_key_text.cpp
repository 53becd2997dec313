#include "tags/tag_key_text.h"

#include <array>

namespace cli {
namespace {

// Tonics in key-code order (semitones above A), spelled as the analyze
// command's names spell them.
constexpr std::array<const char*, 12> kMajorTonics = {"A",  "Bb", "B", "C",  "Db", "D",
                                                      "Eb", "E",  "F", "Gb", "G",  "Ab"};
constexpr std::array<const char*, 12> kMinorTonics = {"A",  "Bb", "B", "C",  "C#", "D",
                                                      "Eb", "E",  "F", "F#", "G",  "G#"};
constexpr std::array<const char*, 12> kSharpTonics = {"A",  "A#", "B", "C",  "C#", "D",
                                                      "D#", "E",  "F", "F#", "G",  "G#"};

}  // namespace

std::string tagKeyText(std::int32_t code, KeyNotation notation) {
  if (code < 0 || code >= 24) {
    return {};
  }
  const bool minor = code % 2 == 1;
  const auto tonic = static_cast<std::size_t>(code / 2);
  switch (notation) {
    case KeyNotation::standard:
      return std::string(minor ? kMinorTonics[tonic] : kMajorTonics[tonic]) + (minor ? "m" : "");
    case KeyNotation::sharps:
      return std::string(kSharpTonics[tonic]) + (minor ? "m" : "");
    case KeyNotation::camelot:
    case KeyNotation::openkey:
      return keyName(code, notation);
  }
  return {};
}

}  // namespace cli
