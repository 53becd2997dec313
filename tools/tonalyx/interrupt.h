#pragma once

#include <atomic>

namespace cli {

// Set once Ctrl-C (SIGINT) or SIGTERM arrives. The first signal only asks
// the work to stop after what is running; a second one ends the process at
// once.
const std::atomic<bool>& interruptRequested();
void catchInterrupts();

}  // namespace cli
