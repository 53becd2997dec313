#pragma once

#include <QString>

#include <stdexcept>

class PythonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts the embedded interpreter on the calling thread, which then holds the
// interpreter lock. It reads the process environment as a normal python3
// would (PYTHONPATH and the rest); without PYTHONHOME it uses the standard
// library of the Python the launcher was built against. It installs no signal
// handlers: signals stay the launcher's. Throws PythonError.
void initialiseEmbeddedPython();

// The text of the Python exception pending on this thread, which is cleared;
// empty when none is pending.
QString takePythonError();

// The pending exception as Python prints it, traceback included, which is
// cleared; empty when none is pending.
QString takePythonTraceback();
