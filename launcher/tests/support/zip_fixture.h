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

// Rewrites the uncompressed size that the archive at path declares for the
// entry, in its local header and in the central directory alike, leaving the
// data as it is: an archive whose headers lie about what it holds.
void declareSize(const QString& path, const QString& entryName, quint32 size);

// Writes "<folder>/app/app.zip" and its hash file as the launcher ships them.
void shipArchive(const QString& dataFolder, const QList<ZipEntry>& entries);

// Writes the hash file for the archive already at "<folder>/app/app.zip".
void shipHashOf(const QString& dataFolder);
