#pragma once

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
