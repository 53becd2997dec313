#pragma once

#include <QString>

#include <stdexcept>

class PythonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets the process's locale as the interpreter wants it (the C library's
// locale from the environment; with the plain "C" locale, a UTF-8 one, also
// given to child processes through LC_CTYPE). The only part of the
// interpreter's start that writes the environment or the locale: run it
// before other threads read them. initialiseEmbeddedPython does it itself
// when it has not been done.
void preinitialiseEmbeddedPython();

// Starts the embedded interpreter on the calling thread, which then holds the
// interpreter lock. It reads the process environment as a normal python3
// would (PYTHONPATH and the rest); without PYTHONHOME it uses the standard
// library of the Python the launcher was built against. It installs no signal
// handlers: signals stay the launcher's. The program's changes to os.environ
// go through setProcessVariable (process_environment.h). Throws PythonError.
void initialiseEmbeddedPython();

// The text of the Python exception pending on this thread, which is cleared;
// empty when none is pending.
QString takePythonError();

// The pending exception as Python prints it, traceback included, which is
// cleared; empty when none is pending.
QString takePythonTraceback();
