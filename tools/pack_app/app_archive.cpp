/*
 * Builds a zip archive with libzip from file contents held in memory, and hashes a finished file.
 * Sorted entries, one fixed time stamp and explicit unix modes make the bytes depend on the input
 * alone. The zip grows under a partial name and takes the final name after libzip has closed it.
 * Errors from libzip and Qt leave through fail() as PackError.
 */
#include "app_archive.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

// 2000-01-01 00:00:00 UTC: any fixed time within the zip format's range.
constexpr time_t kFixedTime = 946684800;

// Drops an unfinished archive without writing it, so that a throw anywhere before release() frees
// libzip's state.
struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

[[noreturn]] void fail(const QString& reason) { throw PackError(reason.toStdString()); }

void setAttributes(zip_t* archive, zip_int64_t index, mode_t mode) {
  // Zip keeps the unix mode in the upper 16 bits: S_IFREG | 0644 is 0x81A4, stored as 0x81A40000.
  const auto attributes = static_cast<zip_uint32_t>(mode) << 16;
  if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       attributes) != 0 ||
      zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kFixedTime, 0) != 0) {
    fail(QString::fromUtf8(zip_strerror(archive)));
  }
}

QStringList parentFolders(const QString& path) {
  QStringList folders;
  qsizetype slash = path.indexOf(QLatin1Char('/'));
  // "a/b/c.txt" gives "a", then "a/b": outer folders first. A name without a slash gives none.
  while (slash > 0) {
    folders.append(path.left(slash));
    slash = path.indexOf(QLatin1Char('/'), slash + 1);
  }
  return folders;
}

}  // namespace

void writeArchive(const QString& archivePath, QList<ArchiveFile> files) {
  std::sort(files.begin(), files.end(),
            [](const ArchiveFile& a, const ArchiveFile& b) { return a.path < b.path; });
  const QString partial = archivePath + QStringLiteral(".partial");
  QFile::remove(partial);
  int errorCode = 0;
  std::unique_ptr<zip_t, ZipDiscard> archive(
      zip_open(QFile::encodeName(partial).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode));
  if (!archive) {
    fail(QStringLiteral("Unable to create %1 (libzip error %2)").arg(partial).arg(errorCode));
  }

  // Folders already in the archive; libzip refuses a second entry of the same name.
  QSet<QString> folders;
  for (const ArchiveFile& file : files) {
    for (const QString& folder : parentFolders(file.path)) {
      if (folders.contains(folder)) {
        continue;
      }
      folders.insert(folder);
      const zip_int64_t index =
          zip_dir_add(archive.get(), folder.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        fail(QString::fromUtf8(zip_strerror(archive.get())));
      }
      setAttributes(archive.get(), index, S_IFDIR | 0755);
    }
    // libzip reads the buffer when the archive is closed; files outlives that.
    zip_source_t* source = zip_source_buffer(archive.get(), file.content.constData(),
                                             static_cast<zip_uint64_t>(file.content.size()), 0);
    if (source == nullptr) {
      fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
    const zip_int64_t index =
        zip_file_add(archive.get(), file.path.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // libzip owns the source once the add succeeds; after a failed add it is still ours to free.
    if (index < 0) {
      zip_source_free(source);
      fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
    setAttributes(archive.get(), index,
                  file.symlink ? S_IFLNK | 0777 : S_IFREG | (file.permissions & 0777));
  }
  // A failed close leaves the archive open, so the unique_ptr must still hold it here to discard
  // it.
  if (zip_close(archive.get()) != 0) {
    fail(QString::fromUtf8(zip_strerror(archive.get())));
  }
  archive.release();  // zip_close freed it
  // QFile::rename does not overwrite, so an older archive has to go first.
  QFile::remove(archivePath);
  if (!QFile::rename(partial, archivePath)) {
    fail(QStringLiteral("Unable to write ") + archivePath);
  }
}

QString sha256Hex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    fail(QStringLiteral("Unable to read %1: %2").arg(path, file.errorString()));
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) {
    fail(QStringLiteral("Unable to read ") + path);
  }
  return QString::fromLatin1(hash.result().toHex());
}
