#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace tonalyx {

// Sample buffers come from malloc/realloc so that freeAudio can hand them
// back with free, whatever allocated them.
struct FreeDeleter {
  void operator()(void* memory) const noexcept { std::free(memory); }
};
using SampleBuffer = std::unique_ptr<float[], FreeDeleter>;

// A whole decoded file: interleaved frames, channels in order within a frame.
struct DecodedAudio {
  SampleBuffer samples;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint64_t frames = 0;
};

}  // namespace tonalyx
