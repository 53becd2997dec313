#include "interrupt.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace cli {
namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Written only while `pendingSet` is false; read by the handler only while
// it is true.
char pendingPath[4096];
std::atomic<bool> pendingSet{false};

void onSignal(int signal) {
  if (!requested.exchange(true)) {
    return;
  }
  // The second signal: what the first asked for is taking too long.
  if (pendingSet.load()) {
    ::unlink(pendingPath);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

const std::atomic<bool>& interruptRequested() { return requested; }

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Neither signal interrupts the handler of the other.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void setPendingTemporary(const char* path) {
  pendingSet.store(false);
  if (path == nullptr || std::strlen(path) >= sizeof pendingPath) {
    return;
  }
  std::strcpy(pendingPath, path);
  pendingSet.store(true);
}

}  // namespace cli
