/*
 * Starts Python inside the launcher's process, sends the interpreter's environment writes through
 * the launcher's own functions, and turns pending Python exceptions into text. Preinitialisation
 * comes first; the full start follows and ends by replacing two functions of the os module, which
 * needs a running interpreter. The functions that take an error use Python objects, so their
 * caller must hold the interpreter lock.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "platform/embedded_python.h"

#include <QByteArray>

#include <QtGlobal>

#include "platform/process_environment.h"

#ifndef LAUNCHER_PYTHON_PREFIX
#error "LAUNCHER_PYTHON_PREFIX is set by the build"
#endif

namespace {

// os.putenv and os.unsetenv, and with them os.environ, through the
// launcher's environment writes: the program's thread then never frees
// what the launcher's threads are reading. Arguments and errors as the
// originals: str, bytes or path-like, ValueError for a name holding "=".
PyObject* putVariable(PyObject* /*module*/, PyObject* const* arguments, Py_ssize_t count) {
  // METH_FASTCALL passes a bare array and its length, so the count is checked before either
  // element is read.
  if (count != 2) {
    PyErr_SetString(PyExc_TypeError, "putenv expected 2 arguments");
    return nullptr;
  }
  PyObject* name = nullptr;
  PyObject* value = nullptr;
  // On success the converter stores a new bytes reference, which this function must release; on
  // failure it leaves the exception set. That is why a failing value still has to release the
  // name.
  if (PyUnicode_FSConverter(arguments[0], &name) == 0) {
    return nullptr;
  }
  if (PyUnicode_FSConverter(arguments[1], &value) == 0) {
    Py_DECREF(name);
    return nullptr;
  }
  const bool set =
      setProcessVariable(QByteArray(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name)),
                         QByteArray(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value)));
  Py_DECREF(name);
  Py_DECREF(value);
  if (!set) {
    PyErr_SetString(PyExc_ValueError, "illegal environment variable name");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* unsetVariable(PyObject* /*module*/, PyObject* argument) {
  PyObject* name = nullptr;
  if (PyUnicode_FSConverter(argument, &name) == 0) {
    return nullptr;
  }
  const bool unset =
      unsetProcessVariable(QByteArray(PyBytes_AS_STRING(name), PyBytes_GET_SIZE(name)));
  Py_DECREF(name);
  if (!unset) {
    PyErr_SetString(PyExc_ValueError, "illegal environment variable name");
    return nullptr;
  }
  Py_RETURN_NONE;
}

// Function objects made from this table keep pointers to its entries, so it must outlive them. The
// casts only fit putVariable into the field's type; METH_FASTCALL makes Python call it with its
// real signature.
PyMethodDef environmentWrites[] = {
    {"putenv", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(putVariable)),
     METH_FASTCALL, "Change or add an environment variable."},
    {"unsetenv", unsetVariable, METH_O, "Delete an environment variable."},
};

void routeEnvironmentWrites() {
  PyObject* os = PyImport_ImportModule("os");
  bool routed = os != nullptr;
  for (PyMethodDef& method : environmentWrites) {
    // Once a step has failed, the later entries create nothing, so the first exception is still
    // pending when takePythonError reads it below.
    PyObject* function = routed ? PyCFunction_New(&method, nullptr) : nullptr;
    routed = function != nullptr && PyObject_SetAttrString(os, method.ml_name, function) == 0;
    Py_XDECREF(function);
  }
  Py_XDECREF(os);
  if (!routed) {
    throw PythonError("Unable to start Python: " + takePythonError().toStdString());
  }
}

}  // namespace

void preinitialiseEmbeddedPython() {
  PyPreConfig preconfig;
  PyPreConfig_InitPythonConfig(&preconfig);
  // Python must not read command line options here or in the full start: the arguments belong to
  // the launcher.
  preconfig.parse_argv = 0;
  // A failure shows again, with its text, when the interpreter starts.
  Py_PreInitialize(&preconfig);
}

void initialiseEmbeddedPython() {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  PyStatus status = PyStatus_Ok();
  // A home set in the config would override the variable, so the build's prefix is used only when
  // PYTHONHOME is absent.
  if (!qEnvironmentVariableIsSet("PYTHONHOME")) {
    status = PyConfig_SetBytesString(&config, &config.home, LAUNCHER_PYTHON_PREFIX);
  }
  if (!PyStatus_Exception(status)) {
    status = Py_InitializeFromConfig(&config);
  }
  // The config owns its strings and is cleared on success and failure alike, before the throw
  // below can leave the function.
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    throw PythonError(std::string("Unable to start Python: ") +
                      (status.err_msg != nullptr ? status.err_msg : "unknown error"));
  }
  routeEnvironmentWrites();
}

QString takePythonError() {
  if (PyErr_Occurred() == nullptr) {
    return {};
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetching clears the pending error and hands over three references, so the calls below start
  // without an exception set.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  QString text = QStringLiteral("unknown Python error");
  if (value != nullptr) {
    if (PyObject* str = PyObject_Str(value)) {
      if (const char* utf8 = PyUnicode_AsUTF8(str)) {
        // The UTF-8 buffer belongs to str, so the text is copied before str is released.
        text = QString::fromUtf8(utf8);
      }
      Py_DECREF(str);
    }
  }
  // Drops an error raised by the conversion itself, as from a failing __str__; the text is then
  // still "unknown Python error".
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}

QString takePythonTraceback() {
  if (PyErr_Occurred() == nullptr) {
    return {};
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) {
    // A fetched exception may not carry its traceback yet, so it is attached before formatting.
    PyException_SetTraceback(value, traceback);
  }
  QString text;
  PyObject* module = PyImport_ImportModule("traceback");
  // From here each step runs only if the one before gave an object, so a failure anywhere leaves
  // the text empty and leads to the fallback below.
  PyObject* lines = module != nullptr
                        ? PyObject_CallMethod(module, "format_exception", "OOO", type,
                                              value != nullptr ? value : Py_None,
                                              traceback != nullptr ? traceback : Py_None)
                        : nullptr;
  PyObject* separator = lines != nullptr ? PyUnicode_FromString("") : nullptr;
  PyObject* joined = separator != nullptr ? PyUnicode_Join(separator, lines) : nullptr;
  if (const char* utf8 = joined != nullptr ? PyUnicode_AsUTF8(joined) : nullptr) {
    text = QString::fromUtf8(utf8);
  }
  Py_XDECREF(joined);
  Py_XDECREF(separator);
  Py_XDECREF(lines);
  Py_XDECREF(module);
  if (text.isEmpty()) {
    // The traceback module itself failed: at least the exception's own text.
    PyErr_Restore(type, value, traceback);
    // PyErr_Restore has taken the three references back and replaced any error left by the
    // formatting, so nothing is released on this path.
    return takePythonError();
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}
