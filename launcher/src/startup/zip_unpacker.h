#pragma once

#include <QString>

#include "core/debug_log.h"
#include "platform/folder_lookup.h"
#include "platform/unpacker.h"

// Unpacks a zip archive shipped in the application's data folder into
// "orvel/<asset folder>" under the application-support folder. The archive's
// hash ships beside it ("<asset>.hash"); the hash of what was unpacked is
// recorded inside the folder, last, so that only a complete folder is reused.
// A new folder is unpacked beside the target and swapped into place, so an
// interrupted or failed unpack never leaves a half-written folder behind and
// keeps the one unpacked before. Launchers started together take turns: an
// exclusive lock on a file beside the folder covers check, unpack and move.
class ZipUnpacker : public Unpacker {
 public:
  ZipUnpacker(QString dataFolder, FolderLookup& folders, DebugLog log)
      : dataFolder_(std::move(dataFolder)), folders_(folders), log_(std::move(log)) {}

  QString unpackArchive(const QString& asset, bool checkHash) override;

  // The file inside an unpacked folder that records its archive's hash.
  static QString recordedHashFileName();

 private:
  QString dataFolder_;
  FolderLookup& folders_;
  DebugLog log_;
};
