/*
 * Unpacks a shipped archive into the application support folder, or reuses the earlier result when
 * its recorded hash equals the shipped one. The content first goes to a staging folder next to the
 * target, then the hash is recorded there, and only then is the old target removed and the staging
 * folder renamed into its place. An ArchiveError on the way is logged, both folders are removed
 * and a StepError goes to the caller.
 */
#include "platform/zip_unpacker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/step_error.h"
#include "platform/zip_extract.h"

namespace {

// A file that cannot be opened reads as empty text, which unpackArchive takes as no hash.
QString readTrimmed(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).trimmed();
}

// QSaveFile replaces the file only on commit, so a half-written hash is never left under the final
// name.
void writeText(const QString& path, const QString& text) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
    throw ArchiveError(QStringLiteral("Unable to write \"%1\": %2").arg(path, file.errorString()).toStdString());
  }
}

// Elapsed time as hours:minutes:seconds.microseconds, e.g. "0:00:01.250000".
QString formatElapsed(qint64 nanoseconds) {
  // Fractions of a microsecond are cut off. 3725 seconds come out as "1:02:05.000000".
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
  // "a/b/c.zip" gives "b"; an asset without a folder, such as "app.zip", gives "app".
  const QString folder = QFileInfo(asset).path();
  if (folder.isEmpty() || folder == QLatin1String(".")) return QFileInfo(asset).completeBaseName();
  return QDir(folder).dirName();
}

// The staging names start with a dot, so entryList finds them only with QDir::Hidden.
void removeStaleStagingFolders(const QDir& parent, const QString& prefix) {
  const QStringList stale = parent.entryList({prefix + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& name : stale) QDir(parent.filePath(name)).removeRecursively();
}

}  // namespace

QString ZipUnpacker::recordedHashFileName() { return QStringLiteral(".archive.hash"); }

QString ZipUnpacker::unpackArchive(const QString& asset, bool checkHash) {
  const std::optional<QString> support = folders_.applicationSupportFolder();
  if (!support) throw StepError(QStringLiteral("Unable to get application support directory"));

  const QString name = assetFolderName(asset);
  const QDir parent(QDir(*support).filePath(QStringLiteral("orvel")));
  const QString target = parent.filePath(name);
  const QString archivePath = QDir(dataFolder_).filePath(asset);
  // The hash is read from the file beside the archive, such as "app/app.zip.hash"; it is not
  // computed here.
  const QString shippedHash = readTrimmed(archivePath + QStringLiteral(".hash"));

  if (checkHash) {
    const QString recorded = readTrimmed(QDir(target).filePath(recordedHashFileName()));
    // Without the test for empty text, a missing record and a missing shipped hash would count as
    // equal and the folder would be reused.
    if (!recorded.isEmpty() && recorded == shippedHash) {
      log_(QStringLiteral("Application archive already unpacked to ") + target);
      return target;
    }
  }

  log_(QStringLiteral("Start unpacking archive: ") + asset);
  QElapsedTimer timer;
  timer.start();
  const QString stagingPrefix = QLatin1Char('.') + name + QStringLiteral(".unpacking-");
  // Sharing the parent folder with the target lets the final step be a plain rename.
  const QString staging =
      parent.filePath(stagingPrefix + QString::number(QCoreApplication::applicationPid()));
  try {
    if (!QDir().mkpath(parent.path())) {
      throw ArchiveError(QStringLiteral("Unable to create \"%1\"").arg(parent.path()).toStdString());
    }
    // Left over by an unpack that was interrupted.
    removeStaleStagingFolders(parent, stagingPrefix);
    extractZip(archivePath, staging);
    // Recorded last: a folder without it is never reused.
    if (checkHash) writeText(QDir(staging).filePath(recordedHashFileName()), shippedHash);
    // The old folder goes only once the new content is complete, and it has to go, as QDir::rename
    // does not replace an existing folder.
    if (QFileInfo::exists(target) && !QDir(target).removeRecursively()) {
      throw ArchiveError(QStringLiteral("Unable to remove \"%1\"").arg(target).toStdString());
    }
    if (!QDir().rename(staging, target)) {
      throw ArchiveError(QStringLiteral("Unable to move \"%1\" to \"%2\"").arg(staging, target).toStdString());
    }
  } catch (const ArchiveError& error) {
    const QString reason = QString::fromStdString(error.what());
    log_(QStringLiteral("Error unpacking archive: ") + reason);
    // The target is removed too, so an older unpack does not outlive a failed one.
    QDir(staging).removeRecursively();
    QDir(target).removeRecursively();
    throw StepError(QStringLiteral("Error unpacking archive: ") + reason);
  }
  log_(QStringLiteral("Finished unpacking application archive in ") + formatElapsed(timer.nsecsElapsed()));
  return target;
}
