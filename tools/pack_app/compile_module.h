#pragma once

#include <QByteArray>
#include <QString>

// Compiles a Python source file with the embedded interpreter into the bytes
// of a sourceless .pyc file that the same Python version imports. The result
// depends only on the source, not on its time stamp. Throws PythonError.
QByteArray compileModule(const QString& sourcePath, const QString& displayName);

// Where the Python the launcher embeds looks for the compiled form of the
// module whose source is at sourceEntry ("pkg/mod.py"), relative to the same
// folder: "pkg/__pycache__/mod.cpython-311.pyc". Throws PythonError.
QString compiledEntryName(const QString& sourceEntry);
