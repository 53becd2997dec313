/*
 * Turns a key code into display text by indexing two constant tables, both laid out in key_t
 * order. The returned views point at string literals, so they stay valid for the whole run.
 */
#include "key/key_names.h"

#include <array>

namespace tonalyx {

namespace {

constexpr std::array<std::string_view, 24> names = {
    "A major",      "A minor",      "B-flat major", "B-flat minor", "B major",      "B minor",
    "C major",      "C minor",      "D-flat major", "D-flat minor", "D major",      "D minor",
    "E-flat major", "E-flat minor", "E major",      "E minor",      "F major",      "F minor",
    "G-flat major", "G-flat minor", "G major",      "G minor",      "A-flat major", "A-flat minor"};

// In key code order, not wheel order: a semitone up moves the number by 7 around 12, so 11B is
// followed by 6B, then 1B.
constexpr std::array<std::string_view, 24> camelot = {
    "11B", "8A", "6B", "3A", "1B", "10A", "8B", "5A", "3B", "12A", "10B", "7A",
    "5B",  "2A", "12B", "9A", "7B", "4A", "2B", "11A", "9B", "6A", "4B", "1A"};

}  // namespace

std::string_view keyName(std::int32_t code) noexcept {
  return code >= 0 && code < 24 ? names[static_cast<std::size_t>(code)] : std::string_view();
}

std::string_view camelotCode(std::int32_t code) noexcept {
  return code >= 0 && code < 24 ? camelot[static_cast<std::size_t>(code)] : std::string_view();
}

}  // namespace tonalyx
