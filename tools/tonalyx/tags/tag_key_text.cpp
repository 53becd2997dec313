/*
 * Gets the text from keyName, always asking for its tag form.
 */
#include "tags/tag_key_text.h"

namespace cli {

std::string tagKeyText(std::int32_t code, KeyNotation notation) {
  return keyName(code, notation, KeyNameFor::tag);
}

}  // namespace cli
