#pragma once

#include "platform/folder_lookup.h"

// Folder lookup on Qt's standard paths: the writable application data folder,
// the application cache folder and the documents folder.
class StandardFolderLookup : public FolderLookup {
 public:
  std::optional<QString> applicationSupportFolder() override;
  std::optional<QString> applicationCacheFolder() override;
  std::optional<QString> documentsFolder() override;
};
