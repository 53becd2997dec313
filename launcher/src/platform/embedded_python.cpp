/*
 * Starts CPython from an explicit configuration and turns its pending exception into text. Both
 * readers need the interpreter lock and fetch the exception, which clears it and hands them its
 * references; the traceback reader falls back on the plain one when formatting yields nothing.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "platform/embedded_python.h"

#include <QtGlobal>

#ifndef LAUNCHER_PYTHON_PREFIX
#error "LAUNCHER_PYTHON_PREFIX is set by the build"
#endif

void initialiseEmbeddedPython() {
  PyConfig config;
  PyConfig_InitPythonConfig(&config);
  config.install_signal_handlers = 0;
  config.parse_argv = 0;
  PyStatus status = PyStatus_Ok();
  // A PYTHONHOME in the environment wins: config.home then stays unset and Python fills it from
  // there.
  if (!qEnvironmentVariableIsSet("PYTHONHOME")) {
    status = PyConfig_SetBytesString(&config, &config.home, LAUNCHER_PYTHON_PREFIX);
  }
  if (!PyStatus_Exception(status)) {
    status = Py_InitializeFromConfig(&config);
  }
  // The configuration owns its strings, so it is freed on success and failure alike, before the
  // throw.
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    throw PythonError(std::string("Unable to start Python: ") +
                      (status.err_msg != nullptr ? status.err_msg : "unknown error"));
  }
}

QString takePythonError() {
  if (PyErr_Occurred() == nullptr) {
    return {};
  }
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // A fetched value may still be a bare argument or null; normalising makes it an instance of the
  // exception type.
  PyErr_NormalizeException(&type, &value, &traceback);
  QString text = QStringLiteral("unknown Python error");
  if (value != nullptr) {
    if (PyObject* str = PyObject_Str(value)) {
      if (const char* utf8 = PyUnicode_AsUTF8(str)) {
        text = QString::fromUtf8(utf8);
      }
      Py_DECREF(str);
    }
  }
  // Turning the value into text can raise in its turn; that second error is dropped and the
  // default text stands.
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
    // Fetching splits the traceback from the exception, so it is attached again for code that
    // reads it there.
    PyException_SetTraceback(value, traceback);
  }
  QString text;
  // Each step runs only if the one before gave an object, so any failure leaves the text empty.
  PyObject* module = PyImport_ImportModule("traceback");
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
    // The restore took over all three references, so this path releases none of them.
    return takePythonError();
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
  return text;
}
