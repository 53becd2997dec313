/*
 * Collects logged messages in one mutex-guarded list at file scope, since the callback is a plain
 * function without an object. LogCapture instances therefore share the list and the callback, and
 * should not overlap.
 */
#include "log_capture.h"

#include <mutex>

#include "tonalyx.h"

namespace test_support {
namespace {
std::mutex capturedMutex;
std::vector<std::string> captured;

void recordMessage(const char* message) {
  std::lock_guard lock(capturedMutex);
  captured.emplace_back(message);
}
}  // namespace

LogCapture::LogCapture() {
  // Drops what an earlier capture left behind before new messages can arrive.
  clear();
  setLogCallback(&recordMessage);
}

LogCapture::~LogCapture() { setLogCallback(nullptr); }

std::vector<std::string> LogCapture::messages() const {
  std::lock_guard lock(capturedMutex);
  return captured;
}

void LogCapture::clear() {
  std::lock_guard lock(capturedMutex);
  captured.clear();
}

}  // namespace test_support
