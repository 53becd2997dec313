#pragma once

#include <QString>

#include "core/launcher_state.h"
#include "fileio/unique_fd.h"
#include "platform/folder_lookup.h"
#include "platform/unpacker.h"

// Unpacks a zip archive shipped in the application's data folder into
// "orvel/<asset folder>-<version key>" under the application-support folder.
// The archive's hash ships beside it ("<asset>.hash"); the hash of what was
// unpacked is recorded inside the folder, last, so that only a complete
// folder is reused.
//
// Versions: each archive unpacks to a folder of its own, keyed by its hash,
// so that starting a newly packed program never pulls the folder from under
// a launcher still running the old one (its current directory and imports
// stay valid). Every launcher holds a shared lock on "<folder>.inuse" beside
// the folder it runs from, for as long as it runs; a folder of another
// version is deleted once nobody holds that lock.
// A new folder is unpacked beside the target and swapped into place, so an
// interrupted or failed unpack never leaves a half-written folder behind and
// keeps the one unpacked before. Launchers started together take turns: an
// exclusive lock on a file beside the folder covers check, unpack and move.
//
// Trust: the support folder, "orvel" and everything the unpacker writes are
// private to the user (0700 folders, 0600 files) whatever the umask. A folder
// unpacked earlier is reused only when it and its hash file belong to the
// effective user and nobody else can write to them; an "orvel" folder that is
// not the user's is replaced as a whole. Otherwise the archive is unpacked
// anew, so a program planted by another user is never run.
class ZipUnpacker : public Unpacker {
 public:
  ZipUnpacker(QString dataFolder, FolderLookup& folders, DebugLog log)
      : dataFolder_(std::move(dataFolder)), folders_(folders), log_(std::move(log)) {}

  QString unpackArchive(const QString& asset, bool checkHash) override;

  // The file inside an unpacked folder that records its archive's hash.
  static QString recordedHashFileName();

  // The folder name an archive unpacks to: the asset's folder name, "-" and
  // 16 hex digits of a SHA-256 over the shipped hash (over the archive's
  // bytes when no hash ships).
  static QString versionFolderName(const QString& assetFolder, const QString& shippedHash,
                                   const QString& archivePath);

 private:
  QString dataFolder_;
  FolderLookup& folders_;
  DebugLog log_;
  tonalyx::UniqueFd inUse_;  // the shared lock on the folder this launcher runs from
};
