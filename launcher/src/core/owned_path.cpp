/*
 * Judges a file or folder by its type, owner and permission bits, and turns the first condition
 * that fails into text. One check looks an entry up by name and changes nothing; the other opens a
 * folder and tightens its mode through that descriptor.
 */
#include "core/owned_path.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/unique_fd.h"

using tonalyx::UniqueFd;

namespace {

constexpr mode_t kPrivateFolderMode = 0700;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The link test comes first, so a link is reported as one, not as the wrong kind.
std::optional<QString> statusReason(const struct stat& info, EntryKind kind) {
  if (S_ISLNK(info.st_mode)) {
    return QStringLiteral("is a symbolic link");
  }
  if (kind == EntryKind::Folder && !S_ISDIR(info.st_mode)) {
    return QStringLiteral("is not a folder");
  }
  if (kind == EntryKind::File && !S_ISREG(info.st_mode)) {
    return QStringLiteral("is not a regular file");
  }
  if (info.st_uid != ::geteuid()) {
    return QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // Prints four octal digits, zero-filled: 0100664 & 07777 is 0664, shown as "0664".
    return QStringLiteral("is writable by other users (mode %1)")
        .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> untrustedReason(const QString& path, EntryKind kind) {
  struct stat info {};
  // lstat describes a link itself; stat would follow it and hide it from statusReason.
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    return systemError();
  }
  return statusReason(info, kind);
}

std::optional<QString> makeFolderPrivate(const QString& path) {
  const UniqueFd folder(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    return errno == ELOOP || errno == ENOTDIR ? QStringLiteral("is not a folder") : systemError();
  }
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0) {
    return systemError();
  }
  if (info.st_uid != ::geteuid()) {
    return QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
  }
  // The mask includes the setuid, setgid and sticky bits, so 02700 is also reset to 0700.
  if ((info.st_mode & 07777) != kPrivateFolderMode &&
      ::fchmod(folder.get(), kPrivateFolderMode) != 0) {
    return systemError();
  }
  return std::nullopt;
}
