#pragma once

#include <QString>

#include <optional>

// The platform's standard folders. The application-support and cache lookups
// create their folder when it is missing; a lookup without a folder gives
// nothing. Safe to call from any thread.
class FolderLookup {
 public:
  virtual ~FolderLookup() = default;

  virtual std::optional<QString> applicationSupportFolder() = 0;
  virtual std::optional<QString> applicationCacheFolder() = 0;
  virtual std::optional<QString> documentsFolder() = 0;
};
