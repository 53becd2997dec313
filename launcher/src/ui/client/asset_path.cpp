/*
 * Turns an image source into a canonical path below the assets folder, then loads such a path into
 * memory under a size limit. The two steps are separate calls: resolveAssetPath yields the path
 * that readAssetFile expects, and the latter uses the source only to word its messages. Both leave
 * the problem text empty on success.
 */
#include "ui/client/asset_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/unique_fd.h"

using tonalyx::UniqueFd;

namespace {
AssetLookup refused(const QString& problem) { return {QString(), problem}; }
}  // namespace

AssetLookup resolveAssetPath(const std::optional<QString>& assetsFolder, const QString& source) {
  if (!assetsFolder || assetsFolder->isEmpty()) {
    return refused(QStringLiteral("No assets folder is set, so the image \"%1\" cannot be shown.")
                       .arg(source));
  }
  if (source.isEmpty() || QDir::isAbsolutePath(source)) {
    return refused(
        QStringLiteral("Image source \"%1\" must be a path inside the assets folder.").arg(source));
  }

  const QString root = QFileInfo(*assetsFolder).canonicalFilePath();
  if (root.isEmpty()) {
    return refused(QStringLiteral("The assets folder \"%1\" does not exist.").arg(*assetsFolder));
  }
  const QString file = QFileInfo(QDir(root).filePath(source)).canonicalFilePath();
  if (file.isEmpty()) {
    return refused(QStringLiteral("Image \"%1\" not found in the assets folder.").arg(source));
  }
  // Both paths are canonical, so ".." and links are already resolved. The added slash keeps
  // siblings out: with root "/a/img", "/a/img2/x.png" is refused.
  if (!file.startsWith(root + QLatin1Char('/'))) {
    return refused(
        QStringLiteral("Image source \"%1\" leads out of the assets folder.").arg(source));
  }
  return {file, QString()};
}

namespace {
QString tooLarge(const QString& source, qint64 maxBytes) {
  return QStringLiteral("Image \"%1\" is larger than %2 MiB.").arg(source).arg(maxBytes >> 20);
}
}  // namespace

AssetContents readAssetFile(const QString& path, const QString& source, qint64 maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  // The checks below use this descriptor rather than the path, so they describe the very file that
  // is read even if the path is replaced meanwhile.
  UniqueFd fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0) {
    return {{}, QStringLiteral("Image \"%1\" could not be opened.").arg(source)};
  }
  if (!S_ISREG(status.st_mode)) {
    return {{}, QStringLiteral("Image \"%1\" is not a regular file.").arg(source)};
  }
  if (status.st_size > maxBytes) {
    return {{}, tooLarge(source, maxBytes)};
  }
  QFile file;
  // Closing stays with fd, which outlives the QFile because it is declared first.
  if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    return {{}, QStringLiteral("Image \"%1\" could not be opened.").arg(source)};
  }
  // The extra byte exposes a file that grew after fstat: with a limit of 100, reading 101 bytes
  // means refusal.
  QByteArray bytes = file.read(maxBytes + 1);
  if (bytes.size() > maxBytes) {
    return {{}, tooLarge(source, maxBytes)};
  }
  return {std::move(bytes), QString()};
}
