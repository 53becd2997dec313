#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "platform/embedded_python_runner.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include "platform/embedded_python.h"
#include "platform/process_environment.h"

namespace {

// Modules the bootstrap script and the UI helper import before a program
// shows anything; importing them early only fills the module cache.
constexpr const char* kEarlyModules[] = {"runpy",       "socket", "threading", "traceback",
                                         "ctypes.util", "json",   "selectors"};

void importEarlyModules() {
  for (const char* name : kEarlyModules) {
    Py_XDECREF(PyImport_ImportModule(name));
    PyErr_Clear();  // the script imports it again and reports any fault
  }
}

// The variables given to the program, in os.environ as well as in the
// process environment, which the interpreter read before they were set.
QString applyEnvironment(const std::vector<std::pair<QByteArray, QByteArray>>& environment) {
  PyObject* os = PyImport_ImportModule("os");
  PyObject* environ = os != nullptr ? PyObject_GetAttrString(os, "environ") : nullptr;
  bool applied = environ != nullptr;
  for (const auto& [name, value] : environment) {
    if (!applied) {
      break;
    }
    PyObject* key = PyUnicode_DecodeFSDefault(name.constData());
    PyObject* text = PyUnicode_DecodeFSDefault(value.constData());
    applied = key != nullptr && text != nullptr && PyObject_SetItem(environ, key, text) == 0;
    Py_XDECREF(key);
    Py_XDECREF(text);
  }
  Py_XDECREF(environ);
  Py_XDECREF(os);
  return applied ? QString()
                 : QStringLiteral("Unable to set the program's environment: ") + takePythonError();
}

// Runs on the interpreter's thread, which holds the interpreter's lock; the
// text says why the script stopped early, and is empty when it ran to its
// end.
QString runScript(const QByteArray& programFolder, const QByteArray& script) {
  QString failure;
  // The program's folder comes first on the module path, so that "main"
  // is found there as main.pyc.
  PyObject* path = PySys_GetObject("path");  // borrowed
  PyObject* folder = PyUnicode_DecodeFSDefault(programFolder.constData());
  if (path == nullptr || folder == nullptr || PyList_Insert(path, 0, folder) != 0) {
    failure = QStringLiteral("Unable to set the module path: ") + takePythonError();
  }
  Py_XDECREF(folder);

  if (failure.isEmpty()) {
    PyObject* mainModule = PyImport_AddModule("__main__");  // borrowed
    PyObject* globals = mainModule != nullptr ? PyModule_GetDict(mainModule) : nullptr;
    // Compiled under a name of its own, so tracebacks show where they start.
    PyObject* code = globals != nullptr
                         ? Py_CompileString(script.constData(), "<bootstrap>", Py_file_input)
                         : nullptr;
    PyObject* result = code != nullptr ? PyEval_EvalCode(code, globals, globals) : nullptr;
    Py_XDECREF(code);
    // Never PyErr_Print: a SystemExit would end the process from this thread,
    // and the script may have closed the standard error it points at. The
    // launcher shows the text instead.
    if (result == nullptr) {
      failure = takePythonTraceback();
    }
    Py_XDECREF(result);
  }
  return failure;
}

}  // namespace

EmbeddedPythonRunner::~EmbeddedPythonRunner() {
  if (thread_.joinable()) {
    thread_.detach();
  }
}

void EmbeddedPythonRunner::startInterpreter() {
  if (thread_.joinable()) {
    return;
  }
  // The locale, and with a plain "C" locale the environment, are set here,
  // before the interpreter's thread and the launcher's run side by side.
  preinitialiseEmbeddedPython();
  QPromise<QString> ended;
  ended_ = ended.future();
  ended.start();
  thread_ = std::thread(
      [requested = request_.get_future()](QPromise<QString> promise) mutable {
        QString failure;
        try {
          initialiseEmbeddedPython();
          importEarlyModules();
        } catch (const PythonError& error) {
          failure = QString::fromUtf8(error.what());
        }
        Request request;
        try {
          request = requested.get();
        } catch (const std::future_error&) {
          return;  // the launcher ended without running a program
        }
        if (failure.isEmpty()) {
          failure = applyEnvironment(request.environment);
        }
        if (failure.isEmpty()) {
          failure = runScript(request.programFolder, request.script);
        }
        // The interpreter stays up for the program's own threads; they need
        // the lock this thread holds.
        if (Py_IsInitialized()) {
          PyEval_SaveThread();
        }
        promise.addResult(failure);
        promise.finish();
      },
      std::move(ended));
}

QFuture<QString> EmbeddedPythonRunner::run(const QString& programPath,
                                           const EnvironmentMap& environment,
                                           const QString& script) {
  if (requested_) {
    return QtFuture::makeReadyFuture(QStringLiteral("The program runs already"));
  }
  requested_ = true;
  startInterpreter();
  // The interpreter may still be starting and reading the environment:
  // setProcessVariable leaves whatever it reads valid.
  Request request;
  request.programFolder = QFile::encodeName(QFileInfo(programPath).absolutePath());
  request.script = script.toUtf8();
  for (const auto& [name, value] : environment.entries()) {
    const QByteArray nativeName = name.toLocal8Bit();
    setProcessVariable(nativeName, value.toLocal8Bit());
    request.environment.emplace_back(nativeName, value.toLocal8Bit());
  }
  request_.set_value(std::move(request));
  return ended_;
}
