#include "library_messages.h"

#include "tonalyx.h"

namespace cli {
namespace {
// The tool calls the library from one thread only.
std::string received;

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

LibraryMessages::~LibraryMessages() { setLogCallback(nullptr); }

std::string LibraryMessages::take() {
  std::string text;
  text.swap(received);
  return text;
}

}  // namespace cli
