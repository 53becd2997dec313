#include "library_messages.h"

#include "tonalyx.h"

namespace cli {
namespace {
// The library reports on the calling thread, so each thread collects its own.
thread_local std::string received;

void receive(const char* message) {
  std::string text(message);
  while (!text.empty() && text.back() == '\n') {
    text.pop_back();
  }
  if (!received.empty()) {
    received += "; ";
  }
  received += text;
}
}  // namespace

LibraryMessages::LibraryMessages() {
  received.clear();
  setLogCallback(&receive);
}

// The callback stays installed: other threads may still be working.
LibraryMessages::~LibraryMessages() = default;

std::string LibraryMessages::take() {
  std::string text;
  text.swap(received);
  return text;
}

}  // namespace cli
