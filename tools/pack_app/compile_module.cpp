/*
 * Compiles Python sources to .pyc bytes by running a short script in the embedded interpreter, and
 * derives the names such files have in __pycache__. Both public functions start the interpreter if
 * it is not running yet. Paths reach the script as globals, and its output passes through a
 * temporary folder.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "compile_module.h"

#include <QFile>
#include <QTemporaryDir>

#include "platform/embedded_python.h"

namespace {

// The unchecked hash mode stores a hash of the source in place of its time stamp, and importing
// does not compare it. doraise turns a compile error into an exception, which PyRun_String reports
// as null.
const char* const kCompileCode = R"(
import py_compile
py_compile.compile(source, cfile=target, dfile=display, doraise=True,
                   invalidation_mode=py_compile.PycInvalidationMode.UNCHECKED_HASH)
)";

// The dict takes its own reference to the value, so ours is dropped on success and failure alike.
void setItem(PyObject* dict, const char* key, const QString& value) {
  PyObject* text = PyUnicode_FromString(value.toUtf8().constData());
  if (text == nullptr || PyDict_SetItemString(dict, key, text) != 0) {
    Py_XDECREF(text);
    throw PythonError(takePythonError().toStdString());
  }
  Py_DECREF(text);
}

void ensureInterpreter() {
  if (!Py_IsInitialized()) {
    initialiseEmbeddedPython();
  }
}

// sys.implementation.cache_tag, which names compiled files for this Python.
QString cacheTag() {
  ensureInterpreter();
  PyObject* implementation = PySys_GetObject("implementation");  // borrowed
  PyObject* tag =
      implementation != nullptr ? PyObject_GetAttrString(implementation, "cache_tag") : nullptr;
  const char* text = tag != nullptr && PyUnicode_Check(tag) ? PyUnicode_AsUTF8(tag) : nullptr;
  // The UTF-8 buffer belongs to tag, so it is copied before tag is released.
  const QString result = text != nullptr ? QString::fromUtf8(text) : QString();
  Py_XDECREF(tag);
  if (result.isEmpty()) {
    throw PythonError("This Python names no compiled files: " + takePythonError().toStdString());
  }
  return result;
}

}  // namespace

QString compiledEntryName(const QString& sourceEntry) {
  // Looked up once; if cacheTag throws, the next call tries again.
  static const QString tag = cacheTag();
  const qsizetype slash = sourceEntry.lastIndexOf(QLatin1Char('/'));
  // "pkg/mod.py" splits into "pkg/" and "mod.py". Without a slash the index is -1, so the folder
  // is empty and the name is whole.
  const QString folder = sourceEntry.left(slash + 1);
  QString name = sourceEntry.mid(slash + 1);
  // Callers must pass a name ending in ".py"; the three characters are cut unchecked.
  name.chop(3);  // ".py"
  return folder + QStringLiteral("__pycache__/") + name + QLatin1Char('.') + tag +
         QStringLiteral(".pyc");
}

QByteArray compileModule(const QString& sourcePath, const QString& displayName) {
  ensureInterpreter();
  // Removes its folder on return or throw, so the compiled bytes are read into memory before that.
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
    // The script's import statement finds __import__ through this entry.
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
