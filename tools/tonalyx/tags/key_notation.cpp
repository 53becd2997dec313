/*
 * Turns a key code into the text that goes into a tag. The code holds two things: half of it,
 * rounded down, is the tonic in semitones above A, and an odd code is minor. Standard and sharp
 * names come from the tables here, Camelot from camelotCode, and Open Key is worked out from the
 * Camelot text.
 */
#include "tags/key_notation.h"

#include <array>

#include "key_names.h"

namespace cli {
namespace {

// Tonics in key-code order (semitones above A).
constexpr std::array<const char*, 12> kMajorTonics = {"A", "Bb", "B", "C",  "Db", "D",
                                                      "Eb", "E", "F", "Gb", "G",  "Ab"};
// Minor keys are named the way they are usually written: C#m, not Dbm.
constexpr std::array<const char*, 12> kMinorTonics = {"A",  "Bb", "B", "C",  "C#", "D",
                                                      "Eb", "E",  "F", "F#", "G",  "G#"};
// Serves major and minor alike; keyText adds the "m".
constexpr std::array<const char*, 12> kSharpTonics = {"A",  "A#", "B", "C",  "C#", "D",
                                                      "D#", "E",  "F", "F#", "G",  "G#"};

// Open Key numbers start at C major (1d) where Camelot has 8B.
std::string openKeyOf(const std::string& camelot) {
  // stoi stops at the letter, so "11A" gives 11, then (11 + 4) % 12 + 1 = 4 and "4m"; "8B" gives
  // "1d".
  const int camelotNumber = std::stoi(camelot);
  const int number = (camelotNumber + 4) % 12 + 1;
  return std::to_string(number) + (camelot.back() == 'A' ? "m" : "d");
}

}  // namespace

// Names match exactly, case included; an unknown one is left to the caller.
std::optional<KeyNotation> parseKeyNotation(const std::string& name) {
  if (name == "standard") {
    return KeyNotation::Standard;
  }
  if (name == "sharps") {
    return KeyNotation::Sharps;
  }
  if (name == "camelot") {
    return KeyNotation::Camelot;
  }
  if (name == "openkey") {
    return KeyNotation::OpenKey;
  }
  return std::nullopt;
}

std::string keyText(std::int32_t code, KeyNotation notation) {
  if (code < 0 || code >= 24) {
    return {};
  }
  // Code 2 is major with tonic 1: "Bb", or "A#" in sharps.
  const bool minor = code % 2 == 1;
  const auto tonic = static_cast<std::size_t>(code / 2);
  switch (notation) {
    case KeyNotation::Standard:
      return std::string(minor ? kMinorTonics[tonic] : kMajorTonics[tonic]) + (minor ? "m" : "");
    case KeyNotation::Sharps:
      return std::string(kSharpTonics[tonic]) + (minor ? "m" : "");
    case KeyNotation::Camelot:
      return camelotCode(code);
    case KeyNotation::OpenKey:
      return openKeyOf(camelotCode(code));
  }
  return {};
}

}  // namespace cli
