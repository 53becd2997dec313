/*
 * Holds one process-wide observer, which reachCheckpoint calls on the calling thread; with none
 * set, a checkpoint does nothing.
 */
#include "fileio/rewrite_checkpoint.h"

#include <atomic>

namespace tonalyx {
namespace {

std::atomic<RewriteCheckpointObserver> observerSlot{nullptr};

}  // namespace

void setRewriteCheckpointObserver(RewriteCheckpointObserver observer) noexcept {
  observerSlot.store(observer, std::memory_order_relaxed);
}

void reachCheckpoint(RewriteCheckpoint checkpoint) noexcept {
  // Loaded once, so a concurrent reset to null cannot fall between test and call.
  if (const RewriteCheckpointObserver observer = observerSlot.load(std::memory_order_relaxed)) {
    observer(checkpoint);
  }
}

}  // namespace tonalyx
