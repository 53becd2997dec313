#include "analysis/key_names.h"

#include <array>
#include <cstdio>

namespace tonalyx {
namespace {

constexpr int kKeys = 24;
constexpr int kStyles = 6;

// Tonics in key-code order: semitones above A. Major keys are spelled the
// usual way with flats; minor keys on C♯, F♯ and G♯ are not.
constexpr std::array<const char*, 12> kMajorTonics = {"A",  "B♭", "B", "C",  "D♭", "D",
                                                      "E♭", "E",  "F", "G♭", "G",  "A♭"};
constexpr std::array<const char*, 12> kMinorTonics = {"A",  "B♭", "B", "C",  "C♯", "D",
                                                      "E♭", "E",  "F", "F♯", "G",  "G♯"};
constexpr std::array<const char*, 12> kSharpTonics = {"A",  "A♯", "B", "C",  "C♯", "D",
                                                      "D♯", "E",  "F", "F♯", "G",  "G♯"};
// The same spellings in ASCII, as players and DJ software read key tags.
constexpr std::array<const char*, 12> kShortMajorTonics = {"A",  "Bb", "B", "C",  "Db", "D",
                                                           "Eb", "E",  "F", "Gb", "G",  "Ab"};
constexpr std::array<const char*, 12> kShortMinorTonics = {"A",  "Bb", "B", "C",  "C#", "D",
                                                           "Eb", "E",  "F", "F#", "G",  "G#"};
constexpr std::array<const char*, 12> kShortSharpTonics = {"A",  "A#", "B", "C",  "C#", "D",
                                                           "D#", "E",  "F", "F#", "G",  "G#"};

bool isMinor(int code) { return code % 2 == 1; }
std::size_t tonicOf(int code) { return static_cast<std::size_t>(code / 2); }

// 1..12 on the Camelot wheel, which walks the circle of fifths: each
// semitone moves seven positions. C major sits at 8B, A minor at 8A.
int camelotNumber(int code) {
  const int pitchClass = static_cast<int>((9 + tonicOf(code)) % 12);  // C = 0
  const int position = (7 * pitchClass + (isMinor(code) ? 5 : 8)) % 12;
  return position == 0 ? 12 : position;
}

// Every name, written once on first use; no allocation, so that the lookup
// cannot fail.
struct NameTable {
  char names[kStyles][kKeys][16] = {};

  NameTable() {
    constexpr std::size_t kSize = sizeof names[0][0];
    for (int code = 0; code < kKeys; ++code) {
      const bool minor = isMinor(code);
      const std::size_t tonic = tonicOf(code);
      const char* mode = minor ? "minor" : "major";
      const char* shortMode = minor ? "m" : "";
      const int camelot = camelotNumber(code);
      std::snprintf(slot(KeyStyle::Standard, code), kSize, "%s %s",
                    (minor ? kMinorTonics : kMajorTonics)[tonic], mode);
      std::snprintf(slot(KeyStyle::Sharps, code), kSize, "%s %s", kSharpTonics[tonic], mode);
      std::snprintf(slot(KeyStyle::Camelot, code), kSize, "%d%s", camelot, minor ? "A" : "B");
      // The same wheel turned so that C major is 1d and A minor 1m.
      std::snprintf(slot(KeyStyle::OpenKey, code), kSize, "%d%s", (camelot + 4) % 12 + 1,
                    minor ? "m" : "d");
      std::snprintf(slot(KeyStyle::Short, code), kSize, "%s%s",
                    (minor ? kShortMinorTonics : kShortMajorTonics)[tonic], shortMode);
      std::snprintf(slot(KeyStyle::ShortSharps, code), kSize, "%s%s", kShortSharpTonics[tonic],
                    shortMode);
    }
  }

  char* slot(KeyStyle style, int code) { return names[static_cast<int>(style)][code]; }
};

}  // namespace

const char* keyName(int code, int style) noexcept {
  if (code < 0 || code >= kKeys || style < 0 || style >= kStyles) {
    return "";
  }
  static const NameTable table;
  return table.names[style][code];
}

}  // namespace tonalyx
