#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct AssetLookup {
  QString path;     // the file, when found
  QString problem;  // why not, otherwise
};

// Resolves an image source named by the program to a file inside the assets
// folder. Absolute paths and paths that lead out of the folder (through ".."
// or a symbolic link) are refused.
AssetLookup resolveAssetPath(const std::optional<QString>& assetsFolder, const QString& source);

struct AssetContents {
  QByteArray bytes;  // the file's contents, when read
  QString problem;   // why not, otherwise
};

// Reads a resolved asset file of at most maxBytes. Only regular files are
// read, and opening never blocks: a FIFO or device in the assets folder is
// refused rather than waited on.
AssetContents readAssetFile(const QString& path, const QString& source, qint64 maxBytes);
