#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "platform/embedded_python_runner.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QPromise>

#include "platform/embedded_python.h"

namespace {

// Runs on the interpreter's thread; the text says why the script stopped
// early, and is empty when it ran to its end.
QString runInterpreter(const QByteArray& programFolder, const QByteArray& script) {
  try {
    initialiseEmbeddedPython();
  } catch (const PythonError& error) {
    return QString::fromUtf8(error.what());
  }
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
  // The interpreter stays up for the program's own threads; they need the
  // lock this thread holds.
  PyEval_SaveThread();
  return failure;
}

}  // namespace

EmbeddedPythonRunner::~EmbeddedPythonRunner() {
  if (thread_.joinable()) {
    thread_.detach();
  }
}

QFuture<QString> EmbeddedPythonRunner::run(const QString& programPath,
                                           const EnvironmentMap& environment,
                                           const QString& script) {
  if (thread_.joinable()) {
    return QtFuture::makeReadyFuture(QStringLiteral("The program runs already"));
  }
  // The process environment, set here on the UI thread before the
  // interpreter starts, is what the interpreter's initialisation and
  // os.environ read.
  for (const auto& [name, value] : environment.entries()) {
    qputenv(name.toLocal8Bit().constData(), value.toLocal8Bit());
  }
  QPromise<QString> ended;
  QFuture<QString> result = ended.future();
  ended.start();
  thread_ = std::thread(
      [folder = QFile::encodeName(QFileInfo(programPath).absolutePath()),
       code = script.toUtf8()](QPromise<QString> promise) {
        promise.addResult(runInterpreter(folder, code));
        promise.finish();
      },
      std::move(ended));
  return result;
}
