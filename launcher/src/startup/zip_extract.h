#pragma once

#include <QString>

#include <stdexcept>

// Why an archive could not be extracted.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Extracts a zip archive into folder, which is created when missing (its
// parent must exist). Permission bits stored in the archive are kept without
// write access for group and others, and narrowed by the umask. The archive
// is outside input: an entry with an absolute path or a ".." component, or a
// symbolic link that does not resolve to something inside the folder, fails
// the extraction with ArchiveError instead of touching anything outside the
// folder. Everything is written through the folder opened once, so a folder
// removed or replaced while extracting fails the extraction.
void extractZip(const QString& archivePath, const QString& folder);
