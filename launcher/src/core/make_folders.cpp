#include "core/make_folders.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

// Folders the launcher makes are the user's alone, whatever the umask.
constexpr mode_t kFolderMode = 0700;

bool isFolder(const QByteArray& path) {
  struct stat info {};
  return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<QString> makeFolders(const QString& path) {
  const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(path));
  // Every prefix that ends before a separator, then the folder itself.
  QStringList prefixes;
  for (qsizetype slash = clean.indexOf(QLatin1Char('/'), 1); slash > 0;
       slash = clean.indexOf(QLatin1Char('/'), slash + 1)) {
    prefixes.append(clean.left(slash));
  }
  prefixes.append(clean);
  for (const QString& prefix : prefixes) {
    const QByteArray native = QFile::encodeName(prefix);
    if (isFolder(native)) {
      continue;
    }
    // mkdir narrows the mode by the umask, which can only make it stricter:
    // the chmod after it sets the exact mode, never opening a window.
    if (::mkdir(native.constData(), kFolderMode) == 0) {
      if (::chmod(native.constData(), kFolderMode) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return prefix == clean ? reason : prefix + QStringLiteral(": ") + reason;
      }
      continue;
    }
    int error = errno;
    // Another process (a second launcher starting at the same time) may have
    // made the folder between the check and the mkdir.
    if (error == EEXIST && isFolder(native)) {
      continue;
    }
    if (error == EEXIST) {
      error = ENOTDIR;
    }
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    return prefix == clean ? reason : prefix + QStringLiteral(": ") + reason;
  }
  return std::nullopt;
}
