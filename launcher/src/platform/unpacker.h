#pragma once

#include <QString>

// Unpacks an archive that ships with the application. Runs on a worker
// thread.
class Unpacker {
 public:
  virtual ~Unpacker() = default;

  // Unpacks the asset (a path relative to the shipped data folder, such as
  // "app/app.zip") and gives the folder that holds its content. With
  // checkHash, a folder unpacked earlier from an archive with the same hash is
  // reused. Throws StepError on failure.
  virtual QString unpackArchive(const QString& asset, bool checkHash) = 0;
};
