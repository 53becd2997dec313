#pragma once

#include <QString>

#include <functional>

// Ends the process with a status.
using ProcessExit = std::function<void(int status)>;

// Flushes what the launcher printed, deletes the files registered with
// removeOnExit and ends the process at once, without static destructors or
// exit handlers: the embedded interpreter may still be running on its own
// thread, and tearing the process down under it would race with it. The
// operating system keeps the low 8 bits of the status.
[[noreturn]] void exitProcessNow(int status);

// Has exitProcessNow delete the file at path (made absolute now, against the
// current directory), such as a socket file that only lives as long as the
// launcher. Safe to call from any thread.
void removeOnExit(const QString& path);

// Has SIGTERM, SIGINT, SIGHUP and SIGQUIT delete the files registered with
// removeOnExit before the launcher dies of the signal as it would have.
void removeFilesOnTermination();
