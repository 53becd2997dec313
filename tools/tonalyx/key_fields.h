#pragma once

#include <cstdint>

#include "key_names.h"
#include "report.h"

namespace cli {

// Adds key, camelot and key_code for a code from detectKey (24: silence), or
// sets the report's error for a failure code.
void addKeyFields(FileReport& report, std::int32_t code, KeyNotation notation);

}  // namespace cli
