#include "platform/standard_folder_lookup.h"

#include <QStandardPaths>

#include "core/make_folders.h"

namespace {

std::optional<QString> existingFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  if (const std::optional<QString> failure = makeFolders(folder)) {
    throw FolderUnavailable(folder, *failure);
  }
  return folder;
}

}  // namespace

std::optional<QString> StandardFolderLookup::applicationSupportFolder() {
  return existingFolder(QStandardPaths::AppDataLocation);
}

std::optional<QString> StandardFolderLookup::applicationCacheFolder() {
  return existingFolder(QStandardPaths::CacheLocation);
}

std::optional<QString> StandardFolderLookup::documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  return folder;
}
