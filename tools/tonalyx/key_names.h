#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

// How keys are written (--key-notation). The names themselves come from the
// analysis library's one table (tlx_key_name).
enum class KeyNotation {
  standard,  // B♭ major, C♯ minor: the names musicians use for each key
  sharps,    // every tonic spelled with sharps: A♯ major, D♯ minor
  camelot,   // the Camelot wheel: 8B for C major, 8A for A minor
  openkey,   // the Open Key wheel: 1d for C major, 1m for A minor
};

// Where a key name goes: a report, or a tag (short ASCII names players and
// DJ software read: "F#m", "Bb"; wheel codes as they are).
enum class KeyNameFor { report, tag };

// "standard", "sharps", "camelot" or "openkey"; empty for anything else.
std::optional<KeyNotation> parseKeyNotation(std::string_view text);

// The key of codes 0..23 in the given notation; empty for other codes.
std::string keyName(std::int32_t code, KeyNotation notation = KeyNotation::standard,
                    KeyNameFor use = KeyNameFor::report);

// The key's position on the Camelot wheel DJs use for harmonic mixing:
// "8A" for A minor, "8B" for C major; empty for codes other than 0..23.
std::string camelotCode(std::int32_t code);

}  // namespace cli
