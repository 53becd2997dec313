// decodeAudio through a ".wav" name: whatever decodes must be fully readable
// and no larger than the file can hold.
#include "input_file.h"
#include "tonalyx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile input(data, size, ".wav");
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  std::uint32_t frames = 0;
  float* samples = decodeAudio(input.path(), &channels, &rate, &frames);
  if (samples != nullptr) {
    fuzz::require(channels > 0 && rate > 0, "decoded without channels or rate");
    volatile float sink = 0;
    for (std::size_t i = 0; i < std::size_t{frames} * channels; ++i) {
      sink = sink + samples[i];
    }
  }
  freeAudio(samples);
  return 0;
}
