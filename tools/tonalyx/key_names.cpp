/*
 * Maps the notation names of the command line to the analysis library's key styles and fetches key
 * names from it.
 */
#include "key_names.h"

#include "tonalyx/analysis.h"

namespace cli {
namespace {

// The use matters only for standard and sharps, which have a short form for tags; wheel codes are
// the same in both places.
tlx_key_style styleOf(KeyNotation notation, KeyNameFor use) {
  const bool tag = use == KeyNameFor::tag;
  switch (notation) {
    case KeyNotation::standard:
      return tag ? TLX_KEY_STYLE_SHORT : TLX_KEY_STYLE_STANDARD;
    case KeyNotation::sharps:
      return tag ? TLX_KEY_STYLE_SHORT_SHARPS : TLX_KEY_STYLE_SHARPS;
    case KeyNotation::camelot:
      return TLX_KEY_STYLE_CAMELOT;
    case KeyNotation::openkey:
      return TLX_KEY_STYLE_OPEN_KEY;
  }
  // Reached only by a value outside the enumeration.
  return TLX_KEY_STYLE_STANDARD;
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

std::string keyName(std::int32_t code, KeyNotation notation, KeyNameFor use) {
  return tlx_key_name(code, styleOf(notation, use));
}

std::string camelotCode(std::int32_t code) { return tlx_key_name(code, TLX_KEY_STYLE_CAMELOT); }

}  // namespace cli
