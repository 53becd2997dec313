#pragma once

#include <functional>

// Ends the process with a status.
using ProcessExit = std::function<void(int status)>;

// Flushes what the launcher printed and ends the process at once, without
// static destructors or exit handlers: the embedded interpreter may still be
// running on its own thread, and tearing the process down under it would race
// with it. The operating system keeps the low 8 bits of the status.
[[noreturn]] void exitProcessNow(int status);
