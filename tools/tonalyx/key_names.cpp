#include "key_names.h"

#include <array>

namespace cli {
namespace {

// Tonics in key-code order: semitones above A. Major keys are spelled the
// usual way with flats; minor keys on C♯, F♯ and G♯ are not.
constexpr std::array<const char*, 12> kMajorTonics = {"A",  "B♭", "B", "C",  "D♭", "D",
                                                      "E♭", "E",  "F", "G♭", "G",  "A♭"};
constexpr std::array<const char*, 12> kMinorTonics = {"A",  "B♭", "B", "C",  "C♯", "D",
                                                      "E♭", "E",  "F", "F♯", "G",  "G♯"};
constexpr std::array<const char*, 12> kSharpTonics = {"A",  "A♯", "B", "C",  "C♯", "D",
                                                      "D♯", "E",  "F", "F♯", "G",  "G♯"};

bool isMinor(std::int32_t code) { return code % 2 == 1; }
std::size_t semitonesAboveA(std::int32_t code) { return static_cast<std::size_t>(code / 2); }
bool isKey(std::int32_t code) { return code >= 0 && code < 24; }

// 1..12 on the Camelot wheel.
int camelotNumber(std::int32_t code) {
  // Pitch class with C = 0; the wheel walks the circle of fifths, so each
  // semitone moves seven positions. C major sits at 8B, A minor at 8A.
  const int pitchClass = static_cast<int>((9 + semitonesAboveA(code)) % 12);
  const int position = (7 * pitchClass + (isMinor(code) ? 5 : 8)) % 12;
  return position == 0 ? 12 : position;
}

}  // namespace

std::optional<KeyNotation> parseKeyNotation(std::string_view text) {
  if (text == "standard") {
    return KeyNotation::standard;
  }
  if (text == "sharps") {
    return KeyNotation::sharps;
  }
  if (text == "camelot") {
    return KeyNotation::camelot;
  }
  if (text == "openkey") {
    return KeyNotation::openkey;
  }
  return std::nullopt;
}

std::string keyName(std::int32_t code, KeyNotation notation) {
  if (!isKey(code)) {
    return {};
  }
  const char* mode = isMinor(code) ? " minor" : " major";
  switch (notation) {
    case KeyNotation::standard:
      return std::string((isMinor(code) ? kMinorTonics : kMajorTonics)[semitonesAboveA(code)]) +
             mode;
    case KeyNotation::sharps:
      return std::string(kSharpTonics[semitonesAboveA(code)]) + mode;
    case KeyNotation::camelot:
      return camelotCode(code);
    case KeyNotation::openkey:
      // The same wheel turned so that C major is 1d and A minor 1m.
      return std::to_string((camelotNumber(code) + 4) % 12 + 1) + (isMinor(code) ? "m" : "d");
  }
  return {};
}

std::string camelotCode(std::int32_t code) {
  if (!isKey(code)) {
    return {};
  }
  return std::to_string(camelotNumber(code)) + (isMinor(code) ? "A" : "B");
}

}  // namespace cli
