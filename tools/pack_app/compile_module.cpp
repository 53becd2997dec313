/*
 * Compiles one Python source file to .pyc bytes by running the standard py_compile module in the
 * embedded interpreter. The paths and display name go into a fresh globals dictionary, the snippet
 * reads them there and writes module.pyc into a temporary folder, and the bytes are read back
 * before that folder is removed on return.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "compile_module.h"

#include <QFile>
#include <QTemporaryDir>

#include "platform/embedded_python.h"

namespace {

// UNCHECKED_HASH stores a hash of the source in place of its time stamp, and importing does not
// compare it with any source file.
const char* const kCompileCode = R"(
import py_compile
py_compile.compile(source, cfile=target, dfile=display, doraise=True,
                   invalidation_mode=py_compile.PycInvalidationMode.UNCHECKED_HASH)
)";

void setItem(PyObject* dict, const char* key, const QString& value) {
  PyObject* text = PyUnicode_FromString(value.toUtf8().constData());
  if (text == nullptr || PyDict_SetItemString(dict, key, text) != 0) {
    Py_XDECREF(text);
    throw PythonError(takePythonError().toStdString());
  }
  Py_DECREF(text);
}

}  // namespace

QByteArray compileModule(const QString& sourcePath, const QString& displayName) {
  if (!Py_IsInitialized()) {
    initialiseEmbeddedPython();
  }
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    throw PythonError("Unable to create a temporary folder");
  }
  const QString target = scratch.filePath(QStringLiteral("module.pyc"));

  PyObject* globals = PyDict_New();
  if (globals == nullptr) {
    throw PythonError(takePythonError().toStdString());
  }
  try {
    // The snippet's import statement looks up __import__ in the builtins, so the new dictionary
    // needs them.
    if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) != 0) {
      throw PythonError(takePythonError().toStdString());
    }
    setItem(globals, "source", sourcePath);
    setItem(globals, "target", target);
    setItem(globals, "display", displayName);
    PyObject* result = PyRun_String(kCompileCode, Py_file_input, globals, globals);
    if (result == nullptr) {
      throw PythonError(takePythonError().toStdString());
    }
    Py_DECREF(result);
  } catch (...) {
    Py_DECREF(globals);
    throw;
  }
  Py_DECREF(globals);

  QFile compiled(target);
  if (!compiled.open(QIODevice::ReadOnly)) {
    throw PythonError("Unable to read the compiled module");
  }
  return compiled.readAll();
}
