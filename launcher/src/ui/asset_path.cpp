/*
 * Turns an image source into a canonical path under the assets folder, or into a text saying why
 * not; whichever does not apply stays empty. Settings and the source's form are checked before the
 * disk is consulted.
 */
#include "ui/asset_path.h"

#include <QDir>
#include <QFileInfo>

namespace {
AssetLookup refused(const QString& problem) { return {QString(), problem}; }
}  // namespace

AssetLookup resolveAssetPath(const std::optional<QString>& assetsFolder, const QString& source) {
  if (!assetsFolder || assetsFolder->isEmpty())
    return refused(QStringLiteral("No assets folder is set, so the image \"%1\" cannot be shown.").arg(source));
  if (source.isEmpty() || QDir::isAbsolutePath(source))
    return refused(QStringLiteral("Image source \"%1\" must be a path inside the assets folder.").arg(source));

  const QString root = QFileInfo(*assetsFolder).canonicalFilePath();
  if (root.isEmpty()) return refused(QStringLiteral("The assets folder \"%1\" does not exist.").arg(*assetsFolder));
  const QString file = QFileInfo(QDir(root).filePath(source)).canonicalFilePath();
  if (file.isEmpty()) return refused(QStringLiteral("Image \"%1\" not found in the assets folder.").arg(source));
  // The added slash makes the prefix end at a folder boundary: with root "/a/img", the file
  // "/a/img2/x.png" starts with the root but not with "/a/img/".
  if (!file.startsWith(root + QLatin1Char('/')))
    return refused(QStringLiteral("Image source \"%1\" leads out of the assets folder.").arg(source));
  return {file, QString()};
}
