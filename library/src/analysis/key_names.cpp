#include "analysis/key_names.h"

#include <array>
#include <cstdio>

namespace tonalyx {
namespace {

constexpr int kKeys = 24;
constexpr int kStyles = 6;

// Tonics in key-code order: semitones above A, in ASCII as key tags carry
// them. Major keys are spelled the usual way with flats; minor keys on C#,
// F# and G# are not.
constexpr std::array<const char*, 12> kMajorTonics = {"A",  "Bb", "B", "C",  "Db", "D",
                                                      "Eb", "E",  "F", "Gb", "G",  "Ab"};
constexpr std::array<const char*, 12> kMinorTonics = {"A",  "Bb", "B", "C",  "C#", "D",
                                                      "Eb", "E",  "F", "F#", "G",  "G#"};
constexpr std::array<const char*, 12> kSharpTonics = {"A",  "A#", "B", "C",  "C#", "D",
                                                      "D#", "E",  "F", "F#", "G",  "G#"};

// A tonic as musicians write it: "Bb" becomes "B♭", "C#" "C♯".
std::array<char, 8> musical(const char* tonic) {
  std::array<char, 8> text{};
  const char* accidental = tonic[1] == 'b' ? "♭" : tonic[1] == '#' ? "♯" : "";
  std::snprintf(text.data(), text.size(), "%c%s", tonic[0], accidental);
  return text;
}

bool isMinor(int code) { return code % 2 == 1; }
std::size_t tonicOf(int code) { return static_cast<std::size_t>(code / 2); }

// 1..12 on the Camelot wheel, which walks the circle of fifths: each
// semitone moves seven positions. C major sits at 8B, A minor at 8A.
int camelotNumber(int code) {
  const int pitchClass = static_cast<int>((9 + tonicOf(code)) % 12);  // C = 0
  const int position = (7 * pitchClass + (isMinor(code) ? 5 : 8)) % 12;
  return position == 0 ? 12 : position;
}

// Every name, written once on first use, into fixed buffers: a name handed
// out is a constant of the library.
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
      const char* usual = (minor ? kMinorTonics : kMajorTonics)[tonic];
      std::snprintf(slot(KeyStyle::Standard, code), kSize, "%s %s", musical(usual).data(), mode);
      std::snprintf(slot(KeyStyle::Sharps, code), kSize, "%s %s",
                    musical(kSharpTonics[tonic]).data(), mode);
      std::snprintf(slot(KeyStyle::Camelot, code), kSize, "%d%s", camelot, minor ? "A" : "B");
      // The same wheel turned so that C major is 1d and A minor 1m.
      std::snprintf(slot(KeyStyle::OpenKey, code), kSize, "%d%s", (camelot + 4) % 12 + 1,
                    minor ? "m" : "d");
      std::snprintf(slot(KeyStyle::Short, code), kSize, "%s%s", usual, shortMode);
      std::snprintf(slot(KeyStyle::ShortSharps, code), kSize, "%s%s", kSharpTonics[tonic],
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
