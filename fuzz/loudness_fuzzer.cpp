// intgLoudness on the ".wav" route: extreme rates and channel counts reach
// the K-weighting filter and the meter.
#include <cmath>

#include "input_file.h"
#include "tonalyx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile input(data, size, ".wav");
  const float lufs = intgLoudness(input.path());
  fuzz::require(!std::isnan(lufs), "loudness is not a number");
  return 0;
}
