#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <stdexcept>

class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One file of the program archive.
struct ArchiveFile {
  QString path;        // relative, with "/" separators
  QByteArray content;  // for a link, its target
  unsigned permissions = 0644;
  bool symlink = false;  // a symbolic link, stored as one
};

// Writes the files, in path order, as a zip archive with their folders, unix
// permission bits (and link type) and a fixed time stamp, so that the same files always give
// the same archive. The archive is written beside archivePath and moved into
// place. Throws PackError.
void writeArchive(const QString& archivePath, QList<ArchiveFile> files);

// Lower-case hexadecimal SHA-256 of a file. Throws PackError.
QString sha256Hex(const QString& path);
