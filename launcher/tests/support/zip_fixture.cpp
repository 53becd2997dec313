#include "zip_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <zip.h>

void writeZip(const QString& path, const QList<ZipEntry>& entries) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << "libzip error " << error;
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    const QByteArray name = entry.name.toUtf8();
    if ((entry.mode & 0170000) == kDirectory) {
      index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
    } else {
      // Copied by libzip (freep = 0 keeps ownership with the entry list,
      // which outlives zip_close below).
      zip_source_t* source = zip_source_buffer(archive, entry.content.constData(),
                                               static_cast<zip_uint64_t>(entry.content.size()), 0);
      index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.mode) << 16);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

void shipArchive(const QString& dataFolder, const QList<ZipEntry>& entries) {
  const QString folder = QDir(dataFolder).filePath(QStringLiteral("app"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString archive = QDir(folder).filePath(QStringLiteral("app.zip"));
  writeZip(archive, entries);
  QFile file(archive);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray hash =
      QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
  QFile hashFile(archive + QStringLiteral(".hash"));
  ASSERT_TRUE(hashFile.open(QIODevice::WriteOnly));
  hashFile.write(hash + "\n");
}
