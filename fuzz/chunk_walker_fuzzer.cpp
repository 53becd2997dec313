// The WAV-family chunk walker on its own, built with unsigned-overflow
// checks: no size in a header may make its arithmetic wrap.
#include "decode/container_layout.h"
#include "input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InputFile input(data, size, ".wav");
  const auto header = tonalyx::readContainerHeader(input.fd());
  if (header && header->sampleRate) {
    volatile double sink = *header->sampleRate;
    (void)sink;
  }
  return 0;
}
