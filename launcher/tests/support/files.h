#pragma once

#include <QByteArray>
#include <QString>

// Writes content to path, creating missing folders; fails the test when it
// cannot.
void writeFile(const QString& path, const QByteArray& content);

// The file's bytes, or "<missing>" when it cannot be read.
QByteArray readFile(const QString& path);

// The folder the launcher unpacked its program to inside `orvelFolder`
// ("app-" and the version key), or "<none>" when there is not exactly one.
QString unpackedProgramFolder(const QString& orvelFolder);

// The hash shipped beside "app/app.zip" in a data folder, trimmed; empty
// when none ships.
QString shippedHash(const QString& dataFolder);
