#include "key/detect_key.h"

namespace tonalyx {

std::int32_t detectKeyOfFile(const char*, std::uint32_t) { return -2; }

}  // namespace tonalyx
