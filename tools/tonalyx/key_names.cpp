#include "key_names.h"

#include <array>

namespace cli {
namespace {
// Tonics in key-code order: semitones above A.
constexpr std::array<const char*, 12> tonics = {"A", "B-flat", "B", "C", "D-flat", "D",
                                                "E-flat", "E", "F", "G-flat", "G", "A-flat"};
bool isMinor(std::int32_t code) { return code % 2 == 1; }
int semitonesAboveA(std::int32_t code) { return code / 2; }

bool isKey(std::int32_t code) { return code >= 0 && code < 24; }
}  // namespace

std::string keyName(std::int32_t code) {
  if (!isKey(code)) return {};
  return std::string(tonics[static_cast<std::size_t>(semitonesAboveA(code))]) +
         (isMinor(code) ? " minor" : " major");
}

std::string camelotCode(std::int32_t code) {
  if (!isKey(code)) return {};
  // Pitch class with C = 0; the wheel walks the circle of fifths, so each
  // semitone moves seven positions. C major sits at 8B, A minor at 8A.
  const int pitchClass = (9 + semitonesAboveA(code)) % 12;
  int position = (7 * pitchClass + (isMinor(code) ? 5 : 8)) % 12;
  if (position == 0) {
    position = 12;
  }
  return std::to_string(position) + (isMinor(code) ? "A" : "B");
}

}  // namespace cli
