#include "core/log.h"

#include <atomic>

namespace tonalyx {
namespace {
// The one process-wide slot. Relaxed ordering is enough: a message goes to
// whichever callback the slot holds when the message is sent.
std::atomic<LogCallback> logCallbackSlot{nullptr};
}  // namespace

void installLogCallback(LogCallback callback) noexcept {
  logCallbackSlot.store(callback, std::memory_order_relaxed);
}

void logMessage(const char* message) noexcept {
  if (LogCallback callback = logCallbackSlot.load(std::memory_order_relaxed)) {
    callback(message);
  }
}

}  // namespace tonalyx
