#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "platform/embedded_python_runner.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include "platform/embedded_python.h"

namespace {

void reportFailure(const QString& what) {
  std::fprintf(stderr, "Python runner: %s\n", what.toLocal8Bit().constData());
  std::fflush(stderr);
}

// Runs on the interpreter's thread.
void runInterpreter(const QByteArray& programFolder, const QByteArray& script) {
  try {
    initialiseEmbeddedPython();
  } catch (const PythonError& error) {
    reportFailure(QString::fromUtf8(error.what()));
    return;
  }
  // The program's folder comes first on the module path, so that "main"
  // is found there as main.pyc.
  PyObject* path = PySys_GetObject("path");  // borrowed
  PyObject* folder = PyUnicode_DecodeFSDefault(programFolder.constData());
  if (path == nullptr || folder == nullptr || PyList_Insert(path, 0, folder) != 0) {
    reportFailure(QStringLiteral("unable to set the module path: ") + takePythonError());
  }
  Py_XDECREF(folder);

  PyObject* mainModule = PyImport_AddModule("__main__");  // borrowed
  PyObject* globals = mainModule != nullptr ? PyModule_GetDict(mainModule) : nullptr;
  // Compiled under a name of its own, so tracebacks show where they start.
  PyObject* code = globals != nullptr ? Py_CompileString(script.constData(), "<bootstrap>", Py_file_input) : nullptr;
  PyObject* result = code != nullptr ? PyEval_EvalCode(code, globals, globals) : nullptr;
  Py_XDECREF(code);
  if (result == nullptr) {
    // A SystemExit must not end the process from this thread (PyErr_Print
    // would): the launcher decides about the process.
    if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
      PyErr_Clear();
    } else if (PyErr_Occurred() != nullptr) {
      PyErr_Print();
    }
  }
  Py_XDECREF(result);
  // The interpreter stays up for the program's own threads; they need the
  // lock this thread holds.
  PyEval_SaveThread();
}

}  // namespace

EmbeddedPythonRunner::~EmbeddedPythonRunner() {
  if (thread_.joinable()) thread_.detach();
}

void EmbeddedPythonRunner::run(const QString& programPath, const EnvironmentMap& environment, const QString& script) {
  if (thread_.joinable()) {
    reportFailure(QStringLiteral("the program runs already"));
    return;
  }
  // The process environment, set here on the UI thread before the
  // interpreter starts, is what the interpreter's initialisation and
  // os.environ read.
  for (const auto& [name, value] : environment.entries()) qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
  thread_ = std::thread(runInterpreter, QFile::encodeName(QFileInfo(programPath).absolutePath()), script.toUtf8());
}
