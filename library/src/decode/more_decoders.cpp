/*
 * Keeps a single process-wide decoder opener, the latest install replacing any before.
 */
#include "decode/more_decoders.h"

#include <atomic>

namespace tonalyx {
namespace {

// Constant-initialised, so an install from another file's static initialiser is not overwritten.
std::atomic<MoreDecoderOpener> gMoreDecoder{nullptr};

}  // namespace

void installMoreDecoder(MoreDecoderOpener opener) noexcept {
  gMoreDecoder.store(opener, std::memory_order_release);
}

MoreDecoderOpener installedMoreDecoder() noexcept {
  return gMoreDecoder.load(std::memory_order_acquire);
}

}  // namespace tonalyx
