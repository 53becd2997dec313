/*
 * Builds zip archives for the tests, with chosen Unix modes, and can then falsify the size an
 * entry declares. shipArchive() writes the archive and then its hash file, in that order because
 * the hash covers the finished bytes. A test that changes the archive afterwards, for example with
 * declareSize(), needs shipHashOf() again if the hash is to match. Failures are reported through
 * gtest assertions, which leave just the function they are in.
 */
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
    // 0170000 masks out the file type bits, so permissions do not affect the choice.
    if ((entry.mode & 0170000) == kDirectory) {
      index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
    } else {
      // Copied by libzip (freep = 0 keeps ownership with the entry list,
      // which outlives zip_close below).
      zip_source_t* source = zip_source_buffer(archive, entry.content.constData(),
                                               static_cast<zip_uint64_t>(entry.content.size()), 0);
      // ZIP_FL_OVERWRITE lets a repeated file name replace the earlier entry instead of failing.
      index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << zip_strerror(archive);
    // The Unix mode belongs in the upper 16 bits of the attributes: 0100755 is 0x81ED and is
    // stored as 0x81ED0000.
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(entry.mode) << 16);
  }
  // libzip reads the sources and writes the archive here, so errors in either show up at this
  // point.
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

namespace {

// Reads a little-endian number starting from its highest byte: bytes 34 12 (hex) with width 2 give
// 0x12, then 0x1234.
quint32 readLe(const QByteArray& bytes, qsizetype at, int width) {
  quint32 value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<quint8>(bytes.at(at + i));
  }
  return value;
}

void writeLe32(QByteArray& bytes, qsizetype at, quint32 value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

}  // namespace

// Overwrites the uncompressed size in both the central directory and the entry's local header, so
// that the two agree. The stored data and its checksum stay as they were, so the declared size no
// longer has to fit the content.
void declareSize(const QString& path, const QString& entryName, quint32 size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // End of central directory record: "PK\5\6", no archive comment here.
  const qsizetype end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
  ASSERT_GE(end, 0);
  const quint16 count = static_cast<quint16>(readLe(bytes, end + 10, 2));
  qsizetype at = readLe(bytes, end + 16, 4);
  bool found = false;
  for (quint16 i = 0; i < count; ++i) {
    ASSERT_EQ(bytes.mid(at, 4), QByteArray("PK\x01\x02", 4));
    const quint32 nameLength = readLe(bytes, at + 28, 2);
    const quint32 extraLength = readLe(bytes, at + 30, 2);
    const quint32 commentLength = readLe(bytes, at + 32, 2);
    if (bytes.mid(at + 46, nameLength) == entryName.toUtf8()) {
      writeLe32(bytes, at + 24, size);
      const qsizetype local = readLe(bytes, at + 42, 4);
      ASSERT_EQ(bytes.mid(local, 4), QByteArray("PK\x03\x04", 4));
      writeLe32(bytes, local + 22, size);
      found = true;
    }
    // Central headers have 46 fixed bytes followed by three variable parts: a 5-byte name with no
    // extra field or comment moves on by 51.
    at += 46 + nameLength + extraLength + commentLength;
  }
  ASSERT_TRUE(found) << "no entry " << entryName.toStdString();
  ASSERT_TRUE(file.seek(0));
  // The patch keeps the length, so writing from the start replaces the old bytes without
  // truncating the file.
  ASSERT_EQ(file.write(bytes), bytes.size());
}

void shipArchive(const QString& dataFolder, const QList<ZipEntry>& entries) {
  const QString folder = QDir(dataFolder).filePath(QStringLiteral("app"));
  ASSERT_TRUE(QDir().mkpath(folder));
  writeZip(QDir(folder).filePath(QStringLiteral("app.zip")), entries);
  shipHashOf(dataFolder);
}

void shipHashOf(const QString& dataFolder) {
  const QString archive = QDir(dataFolder).filePath(QStringLiteral("app/app.zip"));
  QFile file(archive);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Hashes the file as it is on disk, giving 64 hex digits; shippedHash() trims the newline added
  // below.
  const QByteArray hash =
      QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
  QFile hashFile(archive + QStringLiteral(".hash"));
  ASSERT_TRUE(hashFile.open(QIODevice::WriteOnly));
  hashFile.write(hash + "\n");
}
