#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of a test archive. mode holds the full unix mode (file type and
// permission bits); for a link, content is the link's target.
struct ZipEntry {
  QString name;
  QByteArray content;
  unsigned mode = 0100644;
};

constexpr unsigned kRegularFile = 0100000;
constexpr unsigned kDirectory = 0040000;
constexpr unsigned kSymlink = 0120000;

// Writes the entries as a zip archive, names exactly as given.
void writeZip(const QString& path, const QList<ZipEntry>& entries);

// Writes "<folder>/app/app.zip" and its hash file as the launcher ships them.
void shipArchive(const QString& dataFolder, const QList<ZipEntry>& entries);
