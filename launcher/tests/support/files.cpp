/*
 * Small disk helpers for the tests. Writing reports trouble as a gtest failure, while the lookups
 * return a marker or an empty string that a comparison in the test can show.
 */
#include "files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

void writeFile(const QString& path, const QByteArray& content) {
  // A failed assertion returns from this function alone; the calling test carries on.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(file.write(content), content.size());
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString unpackedProgramFolder(const QString& orvelFolder) {
  const QDir folder(orvelFolder);
  const QStringList versions = folder.entryList({"app-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  return versions.size() == 1 ? folder.filePath(versions.first()) : QStringLiteral("<none>");
}

QString shippedHash(const QString& dataFolder) {
  QFile file(QDir(dataFolder).filePath("app/app.zip.hash"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}
