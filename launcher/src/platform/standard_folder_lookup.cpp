#include "platform/standard_folder_lookup.h"

#include <QStandardPaths>

#include "core/make_folders.h"
#include "core/owned_path.h"

namespace {

// The application's own support and cache folders hold what the launcher
// runs and the console log: they are the user's alone (mode 0700), and one
// that belongs to another user is refused rather than used.
std::optional<QString> privateFolder(QStandardPaths::StandardLocation location) {
  const QString folder = QStandardPaths::writableLocation(location);
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  if (const std::optional<QString> failure = makeFolders(folder)) {
    throw FolderUnavailable(folder, *failure);
  }
  if (const std::optional<QString> failure = makeFolderPrivate(folder)) {
    throw FolderUnavailable(folder, *failure);
  }
  return folder;
}

}  // namespace

std::optional<QString> StandardFolderLookup::applicationSupportFolder() {
  return privateFolder(QStandardPaths::AppDataLocation);
}

std::optional<QString> StandardFolderLookup::applicationCacheFolder() {
  return privateFolder(QStandardPaths::CacheLocation);
}

std::optional<QString> StandardFolderLookup::documentsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty()) {
    return std::nullopt;
  }
  return folder;
}
