/*
 * Allocates float buffers with malloc and asks for huge pages on the whole 2 MiB pages inside a
 * block.
 */
#include "core/sample_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace tonalyx {

void adviseSequentialFill(void* memory, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  // The start rounds up and the end down, keeping the hint inside the block: 5 MiB starting at 1
  // MiB advises 2 to 6 MiB.
  const std::uintptr_t alignedStart = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t alignedEnd = (start + bytes) & ~(kHugePage - 1);
  if (alignedEnd > alignedStart) {
    ::madvise(reinterpret_cast<void*>(alignedStart), alignedEnd - alignedStart, MADV_HUGEPAGE);
  }
#else
  (void)memory;
  (void)bytes;
#endif
}

SampleBuffer allocateSamples(std::size_t count) noexcept {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(float)) {
    return {};
  }
  // A zero count still gets one float, so null means failure.
  const std::size_t bytes = (count > 0 ? count : 1) * sizeof(float);
  SampleBuffer samples(static_cast<float*>(std::malloc(bytes)));
  if (samples) {
    adviseSequentialFill(samples.get(), bytes);
  }
  return samples;
}

}  // namespace tonalyx
