#pragma once

#include <QByteArray>
#include <QString>

// Writes content to path, creating missing folders; fails the test when it
// cannot.
void writeFile(const QString& path, const QByteArray& content);

// The file's bytes, or "<missing>" when it cannot be read.
QByteArray readFile(const QString& path);
