#pragma once

#include <atomic>

namespace cli {

// Set once Ctrl-C (SIGINT) or SIGTERM arrives. The first signal only asks
// the work to stop after what is running (a tag write in progress stops
// and removes its copy); a second one ends the process at once, after
// removing the temporary file registered below, if any.
const std::atomic<bool>& interruptRequested();
void catchInterrupts();

// The temporary file being written (a tag write's copy), removed by a
// second signal before the process ends; null for none. The path is
// copied; one at a time; paths longer than 4095 bytes are not registered.
void setPendingTemporary(const char* path);

}  // namespace cli
