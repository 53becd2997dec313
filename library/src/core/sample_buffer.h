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

// Large buffers are filled once from start to end. Asking the kernel for huge
// pages there saves most of the page faults, which otherwise cost more than
// the decoding itself on some machines. Only a hint; harmless where unsupported.
void adviseSequentialFill(void* memory, std::size_t bytes) noexcept;

// malloc'd room for count samples (at least one), advised as above; null when
// memory runs out or the size overflows.
SampleBuffer allocateSamples(std::size_t count) noexcept;

// A whole decoded file: interleaved frames, channels in order within a frame.
struct DecodedAudio {
  SampleBuffer samples;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint64_t frames = 0;
};

}  // namespace tonalyx
