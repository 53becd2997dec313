#pragma once

#include <QByteArray>

// Changes to the process environment that are safe while other threads read
// it with getenv.
//
// The C library's setenv moves the table of variables when a new name makes
// it grow and frees the old table, under a lock that getenv does not take: a
// thread reading the environment at that moment reads freed memory. The
// toolkit reads the environment often on the UI thread, while the embedded
// program writes it on a thread of its own, so the launcher and the program
// write it here: no table or text that a reader may still hold is ever freed.
// A name holding "=" or nothing, or a name or value holding a NUL, is
// refused (false).
bool setProcessVariable(const QByteArray& name, const QByteArray& value);
bool unsetProcessVariable(const QByteArray& name);
