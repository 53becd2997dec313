#include "startup/zip_unpacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/file_descriptor.h"
#include "core/make_folders.h"
#include "core/step_error.h"
#include "startup/zip_extract.h"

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

void writeText(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    fail(QStringLiteral("Unable to write \"%1\": %2").arg(path, file.errorString()));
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

// Holds an exclusive lock on a file for the object's lifetime; another
// launcher unpacking the same folder waits for it.
class FolderLock {
 public:
  FolderLock(const QString& path, const DebugLog& log) {
    lock_ = FileDescriptor(
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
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
  FileDescriptor lock_;  // closing it releases the lock
};

bool processIsGone(qint64 processId) {
  return processId <= 0 || (::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH);
}

// Staging folders are named prefix + owner's process id. Only those whose
// owner has gone are left over; another launcher's live one is not touched.
void removeStaleStagingFolders(const QDir& parent, const QString& prefix) {
  const QStringList staging = parent.entryList({prefix + QLatin1Char('*')},
                                               QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : staging) {
    bool ok = false;
    const qint64 owner = name.mid(prefix.size()).toLongLong(&ok);
    if (!ok || owner == QCoreApplication::applicationPid() || processIsGone(owner)) {
      QDir(parent.filePath(name)).removeRecursively();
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

}  // namespace

QString ZipUnpacker::recordedHashFileName() { return QStringLiteral(".archive.hash"); }

QString ZipUnpacker::unpackArchive(const QString& asset, bool checkHash) {
  const QString support =
      requireFolder([this] { return folders_.applicationSupportFolder(); },
                    QStringLiteral("Unable to get application support directory"));

  const QString name = assetFolderName(asset);
  const QDir parent(QDir(support).filePath(QStringLiteral("orvel")));
  const QString target = parent.filePath(name);
  const QString archivePath = QDir(dataFolder_).filePath(asset);
  const QString shippedHash = readTrimmed(archivePath + QStringLiteral(".hash"));

  if (const std::optional<QString> failure = makeFolders(parent.path())) {
    throw StepError(QStringLiteral("Unable to create %1: %2").arg(parent.path(), *failure));
  }
  // Check, unpack and move happen under one lock, so that launchers started
  // together neither unpack over each other nor reuse a half-moved folder.
  const FolderLock lock(parent.filePath(QLatin1Char('.') + name + QStringLiteral(".lock")), log_);

  if (checkHash) {
    const QString recorded = readTrimmed(QDir(target).filePath(recordedHashFileName()));
    if (!recorded.isEmpty() && recorded == shippedHash) {
      log_(QStringLiteral("Application archive already unpacked to ") + target);
      return target;
    }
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
      writeText(QDir(staging).filePath(recordedHashFileName()), shippedHash);
    }
    moveIntoPlace(staging, target);
  } catch (const ArchiveError& error) {
    const QString reason = QString::fromStdString(error.what());
    log_(QStringLiteral("Error unpacking archive: ") + reason);
    // Only the staging folder goes: the folder unpacked before stays as it
    // was, since another launcher may be running the program from it.
    QDir(staging).removeRecursively();
    throw StepError(QStringLiteral("Error unpacking archive: ") + reason);
  }
  // Holds the previous folder after the exchange.
  QDir(staging).removeRecursively();
  log_(QStringLiteral("Finished unpacking application archive in ") +
       formatElapsed(timer.nsecsElapsed()));
  return target;
}
