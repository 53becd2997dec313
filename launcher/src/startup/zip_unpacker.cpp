#include "startup/zip_unpacker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/make_folders.h"
#include "core/owned_path.h"
#include "core/step_error.h"
#include "fileio/unique_fd.h"
#include "startup/zip_extract.h"

using tonalyx::UniqueFd;

namespace {

[[noreturn]] void fail(const QString& reason) { throw ArchiveError(reason.toStdString()); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString readTrimmed(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QString::fromUtf8(file.readAll()).trimmed();
}

constexpr mode_t kPrivateFileMode = 0600;

// Writes a new file, private to the user whatever the umask, and flushes it
// to disk: it is the mark of a complete unpack.
void writeNewFile(const QString& path, const QByteArray& content) {
  // An entry of the archive may have taken the name.
  ::unlink(QFile::encodeName(path).constData());
  UniqueFd file(::open(QFile::encodeName(path).constData(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  bool written = file.valid() && ::fchmod(file.get(), kPrivateFileMode) == 0;
  for (qsizetype offset = 0; written && offset < content.size();) {
    const ssize_t count = ::write(file.get(), content.constData() + offset,
                                  static_cast<size_t>(content.size() - offset));
    if (count < 0 && errno == EINTR) {
      continue;
    }
    written = count > 0;
    offset += written ? count : 0;
  }
  if (!written || ::fsync(file.get()) != 0 || !file.close()) {
    fail(QStringLiteral("Unable to write \"%1\": %2").arg(path, systemError()));
  }
}

// Removes a file, link or folder tree. A link is removed itself, never what
// it points to.
void removeEntry(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
    return;
  }
  if (S_ISDIR(info.st_mode)) {
    QDir(path).removeRecursively();
  } else {
    QFile::remove(path);
  }
}

// Elapsed time as hours:minutes:seconds.microseconds, e.g. "0:00:01.250000".
QString formatElapsed(qint64 nanoseconds) {
  const qint64 micros = nanoseconds / 1000;
  const qint64 seconds = micros / 1000000;
  return QStringLiteral("%1:%2:%3.%4")
      .arg(seconds / 3600)
      .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'))
      .arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

// The folder an asset unpacks to is named after the asset's own folder
// ("app" for "app/app.zip").
QString assetFolderName(const QString& asset) {
  const QString folder = QFileInfo(asset).path();
  if (folder.isEmpty() || folder == QLatin1String(".")) {
    return QFileInfo(asset).completeBaseName();
  }
  return QDir(folder).dirName();
}

// Opens the lock file, private to the user. One found that is not a plain
// file of this user's (left in the folder while it was open to others) is
// replaced.
UniqueFd openLockFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  UniqueFd lock(
      ::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode));
  if (lock.valid() || errno == ELOOP) {
    struct stat info {};
    if (lock.valid() && ::fstat(lock.get(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      ::fchmod(lock.get(), kPrivateFileMode);
      return lock;
    }
    lock.reset();
    ::unlink(native.constData());
    lock = UniqueFd(::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           kPrivateFileMode));
    if (lock.valid()) {
      ::fchmod(lock.get(), kPrivateFileMode);
    }
  }
  return lock;
}

// Holds an exclusive lock on a file for the object's lifetime; another
// launcher unpacking the same folder waits for it.
class FolderLock {
 public:
  FolderLock(const QString& path, const DebugLog& log) {
    lock_ = openLockFile(path);
    if (!lock_.valid()) {
      throw StepError(
          QStringLiteral("Unable to open the lock file %1: %2").arg(path, systemError()));
    }
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0) {
      return;
    }
    log(QStringLiteral("Waiting for another launcher to finish unpacking"));
    while (::flock(lock_.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        throw StepError(QStringLiteral("Unable to lock %1: %2").arg(path, systemError()));
      }
    }
  }

 private:
  UniqueFd lock_;  // closing it releases the lock
};

bool processIsGone(qint64 processId) {
  return processId <= 0 || (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH);
}

// Staging folders are named prefix + owner's process id. Only those whose
// owner has gone are left over; another launcher's live one is not touched.
void removeStaleStagingFolders(const QDir& parent, const QString& prefix) {
  const QStringList staging =
      parent.entryList({prefix + QLatin1Char('*')},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : staging) {
    bool ok = false;
    const qint64 owner = name.mid(prefix.size()).toLongLong(&ok);
    if (!ok || owner == QCoreApplication::applicationPid() || processIsGone(owner)) {
      removeEntry(parent.filePath(name));
    }
  }
}

// Puts the unpacked staging folder in the target's place in one step; the
// previous target, if any, ends up at staging's name.
void moveIntoPlace(const QString& staging, const QString& target) {
  const QByteArray from = QFile::encodeName(staging);
  const QByteArray to = QFile::encodeName(target);
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
    return;
  }
  if (errno == ENOENT && ::rename(from.constData(), to.constData()) == 0) {
    return;
  }
  fail(QStringLiteral("Unable to move \"%1\" to \"%2\": %3").arg(staging, target, systemError()));
}

// Makes the folder that holds the unpacked programs ready: created private
// when missing, made private when it is the user's. One that is not (another
// user's folder, or a link) may hold anything: it is moved out of the way and
// replaced by a new one. The support folder above it is the user's and
// private, so nobody else can swap it in again.
void prepareProgramsFolder(const QString& support, const QString& folder, const DebugLog& log) {
  struct stat info {};
  if (::lstat(QFile::encodeName(folder).constData(), &info) == 0) {
    if (const std::optional<QString> reason = makeFolderPrivate(folder)) {
      log(QStringLiteral("Replacing %1, which %2").arg(folder, *reason));
      const QString aside = QDir(support).filePath(
          QStringLiteral(".orvel.untrusted-%1").arg(QCoreApplication::applicationPid()));
      removeEntry(aside);
      if (::rename(QFile::encodeName(folder).constData(), QFile::encodeName(aside).constData()) !=
          0) {
        throw StepError(
            QStringLiteral("Unable to move %1 out of the way: %2").arg(folder, systemError()));
      }
      // What cannot be removed (another user's files) stays, out of use.
      removeEntry(aside);
    }
  }
  if (const std::optional<QString> failure = makeFolders(folder)) {
    throw StepError(QStringLiteral("Unable to create %1: %2").arg(folder, *failure));
  }
  if (const std::optional<QString> reason = makeFolderPrivate(folder)) {
    throw StepError(QStringLiteral("Unable to use %1: it %2").arg(folder, *reason));
  }
}

// Why a folder unpacked earlier must not be reused although its recorded hash
// may match: it, or the hash file in it, is not the user's alone. Nothing when
// it can be trusted (or is not there at all).
std::optional<QString> distrustOf(const QString& target, const QString& hashFile) {
  struct stat info {};
  if (::lstat(QFile::encodeName(target).constData(), &info) != 0) {
    return std::nullopt;
  }
  if (const std::optional<QString> reason = untrustedReason(target, EntryKind::Folder)) {
    return target + QLatin1Char(' ') + *reason;
  }
  if (::lstat(QFile::encodeName(hashFile).constData(), &info) != 0) {
    return std::nullopt;
  }
  if (const std::optional<QString> reason = untrustedReason(hashFile, EntryKind::File)) {
    return hashFile + QLatin1Char(' ') + *reason;
  }
  return std::nullopt;
}

// The lock file that marks a version folder as in use, beside it.
QString inUseFileOf(const QDir& parent, const QString& folderName) {
  return parent.filePath(QLatin1Char('.') + folderName + QStringLiteral(".inuse"));
}

// A lock on a version folder's in-use file: LOCK_SH to mark it in use for
// as long as the descriptor stays open, LOCK_EX | LOCK_NB to learn that
// nobody uses it. Invalid when the lock is not to be had.
UniqueFd lockInUseFile(const QString& path, int operation) {
  UniqueFd lock = openLockFile(path);
  while (lock.valid() && ::flock(lock.get(), operation) != 0) {
    if (errno != EINTR) {
      lock.reset();
    }
  }
  return lock;
}

// Deletes the folders of other versions that no running launcher uses, with
// their in-use files. Runs under the folder lock, as does every launcher's
// marking of its folder, so that none is marked while it is being deleted.
void removeUnusedVersions(const QDir& parent, const QString& assetFolder, const QString& current,
                          const DebugLog& log) {
  const QStringList versions =
      parent.entryList({assetFolder + QStringLiteral("-*")},
                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& version : versions) {
    if (version == current) {
      continue;
    }
    const QString inUse = inUseFileOf(parent, version);
    const UniqueFd unused = lockInUseFile(inUse, LOCK_EX | LOCK_NB);
    if (!unused.valid()) {
      log(QStringLiteral("Keeping %1: a running launcher uses it").arg(parent.filePath(version)));
      continue;
    }
    removeEntry(parent.filePath(version));
    ::unlink(QFile::encodeName(inUse).constData());
  }
}

}  // namespace

QString ZipUnpacker::recordedHashFileName() { return QStringLiteral(".archive.hash"); }

QString ZipUnpacker::versionFolderName(const QString& assetFolder, const QString& shippedHash,
                                       const QString& archivePath) {
  QCryptographicHash digest(QCryptographicHash::Sha256);
  if (!shippedHash.isEmpty()) {
    digest.addData(shippedHash.toUtf8());
  } else if (QFile archive(archivePath); archive.open(QIODevice::ReadOnly)) {
    digest.addData(&archive);
  }
  return assetFolder + QLatin1Char('-') + QString::fromLatin1(digest.result().toHex().left(16));
}

QString ZipUnpacker::unpackArchive(const QString& asset, bool checkHash) {
  const QString support =
      requireFolder([this] { return folders_.applicationSupportFolder(); },
                    QStringLiteral("Unable to get application support directory"));

  const QString name = assetFolderName(asset);
  const QDir parent(QDir(support).filePath(QStringLiteral("orvel")));
  const QString archivePath = QDir(dataFolder_).filePath(asset);
  const QString shippedHash = readTrimmed(archivePath + QStringLiteral(".hash"));
  QString version = versionFolderName(name, shippedHash, archivePath);
  QString target = parent.filePath(version);

  // Everything from the support folder down is the user's alone; what is
  // reused from it can only have been written by this user.
  if (const std::optional<QString> reason = makeFolderPrivate(support)) {
    throw StepError(
        QStringLiteral("Unable to get application support directory %1: %2").arg(support, *reason));
  }
  prepareProgramsFolder(support, parent.path(), log_);
  // Check, unpack and move happen under one lock, so that launchers started
  // together neither unpack over each other nor reuse a half-moved folder.
  const FolderLock lock(parent.filePath(QLatin1Char('.') + name + QStringLiteral(".lock")), log_);
  // An earlier unpack of this launcher's no longer counts as in use.
  inUse_.reset();
  // Marks the folder this launcher runs from, then lets the others go.
  const auto settle = [&] {
    inUse_ = lockInUseFile(inUseFileOf(parent, version), LOCK_SH);
    if (!inUse_.valid()) {
      log_(QStringLiteral("Unable to mark %1 as in use: %2").arg(target, systemError()));
    }
    removeUnusedVersions(parent, name, version, log_);
  };

  const QString hashFile = QDir(target).filePath(recordedHashFileName());
  const std::optional<QString> distrust = distrustOf(target, hashFile);
  if (distrust) {
    log_(QStringLiteral("Not reusing the unpacked program: ") + *distrust);
  }
  if (checkHash && !distrust) {
    const QString recorded = readTrimmed(hashFile);
    if (!recorded.isEmpty() && recorded == shippedHash) {
      log_(QStringLiteral("Application archive already unpacked to ") + target);
      settle();
      return target;
    }
  }
  // The folder of this version is to be unpacked anew (no hash to reuse it
  // by, incomplete, or not to be trusted). Should a running launcher use
  // it, this one unpacks to a folder of its own instead.
  if (QFileInfo::exists(target) &&
      !lockInUseFile(inUseFileOf(parent, version), LOCK_EX | LOCK_NB).valid()) {
    version += QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    target = parent.filePath(version);
  }

  log_(QStringLiteral("Start unpacking archive: ") + asset);
  QElapsedTimer timer;
  timer.start();
  const QString stagingPrefix = QLatin1Char('.') + name + QStringLiteral(".unpacking-");
  const QString staging =
      parent.filePath(stagingPrefix + QString::number(QCoreApplication::applicationPid()));
  try {
    // Left over by an unpack that was interrupted.
    removeStaleStagingFolders(parent, stagingPrefix);
    extractZip(archivePath, staging);
    // Recorded last: a folder without it is never reused.
    if (checkHash) {
      writeNewFile(QDir(staging).filePath(recordedHashFileName()), shippedHash.toUtf8());
    }
    moveIntoPlace(staging, target);
  } catch (const ArchiveError& error) {
    const QString reason = QString::fromStdString(error.what());
    log_(QStringLiteral("Error unpacking archive: ") + reason);
    // Only the staging folder goes: the folder unpacked before stays as it
    // was, since another launcher may be running the program from it.
    removeEntry(staging);
    throw StepError(QStringLiteral("Error unpacking archive: ") + reason);
  }
  // Holds the previous folder after the exchange, which may be another
  // user's link: removeEntry never follows one.
  removeEntry(staging);
  settle();
  log_(QStringLiteral("Finished unpacking application archive in ") +
       formatElapsed(timer.nsecsElapsed()));
  return target;
}
