// detectKey on the ".wav" route: extreme rates and channel counts reach the
// key finder's filters and caches.
#include "input_file.h"
#include "tonalyx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile input(data, size, ".wav");
  const std::int32_t key = detectKey(input.path(), 0);
  fuzz::require(key >= -2 && key <= 24, "key code out of range");
  return 0;
}
