#pragma once

#include <QString>

// The platform's package information.
class PackageInfo {
 public:
  virtual ~PackageInfo() = default;
  virtual QString packageName() = 0;
};

// The package name fixed when the launcher was built.
class BuildPackageInfo : public PackageInfo {
 public:
  QString packageName() override;
};
