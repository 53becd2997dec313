#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/step_error.h"
#include "fake_services.h"
#include "files.h"
#include "platform/standard_folder_lookup.h"
#include "platform/zip_unpacker.h"
#include "qt_printers.h"
#include "temporary_home.h"
#include "zip_fixture.h"

namespace {

const QList<ZipEntry> kProgram{
    {"main.pyc", "compiled"},
    {"assets/", {}, kDirectory | 0755},
    {"assets/logo.txt", "logo"},
    {"bin/tool", "#!/bin/sh\n", kRegularFile | 0755},
    {"lib/libx.so.1", "elf"},
    {"lib/libx.so", "libx.so.1", kSymlink | 0777},
};

// The unpack routine against a temporary home and a temporary data folder.
class ZipUnpackerTest : public ::testing::Test {
 protected:
  QString unpack() { return unpacker.unpackArchive("app/app.zip", true); }
  QString target() const { return QDir(home.dataHome()).filePath("launcher_tests/orvel/app"); }

  TemporaryHome home;
  QTemporaryDir data;
  StandardFolderLookup folders;
  QStringList log;
  ZipUnpacker unpacker{data.path(), folders, [this](const QString& line) { log << line; }};
};

TEST_F(ZipUnpackerTest, UnpacksTheArchiveKeepingModesAndInnerLinks) {
  shipArchive(data.path(), kProgram);
  const QString folder = unpack();
  EXPECT_EQ(folder, target());
  EXPECT_EQ(readFile(folder + "/main.pyc"), "compiled");
  EXPECT_EQ(readFile(folder + "/assets/logo.txt"), "logo");
  EXPECT_TRUE(QFileInfo(folder + "/bin/tool").isExecutable());
  EXPECT_FALSE(QFileInfo(folder + "/main.pyc").isExecutable());
  EXPECT_TRUE(QFileInfo(folder + "/lib/libx.so").isSymLink());
  EXPECT_EQ(readFile(folder + "/lib/libx.so"), "elf");
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0], "Start unpacking archive: app/app.zip");
  EXPECT_TRUE(log[1].startsWith("Finished unpacking application archive in ")) << log[1].toStdString();
}

TEST_F(ZipUnpackerTest, ReusesTheFolderWhileTheHashIsTheSame) {
  shipArchive(data.path(), kProgram);
  const QString folder = unpack();
  writeFile(folder + "/written-by-program.txt", "kept");
  log.clear();
  EXPECT_EQ(unpack(), folder);
  EXPECT_EQ(log, QStringList{"Application archive already unpacked to " + folder});
  EXPECT_EQ(readFile(folder + "/written-by-program.txt"), "kept");
}

TEST_F(ZipUnpackerTest, UnpacksAnewWhenTheHashChanges) {
  shipArchive(data.path(), kProgram);
  const QString folder = unpack();
  writeFile(folder + "/stale.txt", "old");
  shipArchive(data.path(), {{"main.pyc", "new version"}});
  log.clear();
  EXPECT_EQ(unpack(), folder);
  EXPECT_EQ(log.first(), "Start unpacking archive: app/app.zip");
  EXPECT_EQ(readFile(folder + "/main.pyc"), "new version");
  EXPECT_FALSE(QFileInfo::exists(folder + "/stale.txt"));
}

TEST_F(ZipUnpackerTest, NeverReusesWithoutAShippedHash) {
  shipArchive(data.path(), kProgram);
  QFile::remove(data.path() + "/app/app.zip.hash");
  unpack();
  log.clear();
  unpack();
  EXPECT_EQ(log.first(), "Start unpacking archive: app/app.zip");
}

TEST_F(ZipUnpackerTest, AnInterruptedUnpackIsNotReused) {
  shipArchive(data.path(), kProgram);
  // What an unpack cut short leaves: a staging folder, and a target folder
  // that holds files but no recorded hash.
  const QString parent = QFileInfo(target()).path();
  writeFile(parent + "/.app.unpacking-99999/main.pyc", "half");
  writeFile(target() + "/main.pyc", "half");
  const QString folder = unpack();
  EXPECT_EQ(log.first(), "Start unpacking archive: app/app.zip");
  EXPECT_EQ(readFile(folder + "/main.pyc"), "compiled");
  EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"app"});
}

TEST_F(ZipUnpackerTest, ACorruptArchiveFailsAndRemovesTheFolder) {
  shipArchive(data.path(), kProgram);
  unpack();
  writeFile(data.path() + "/app/app.zip", "this is not a zip archive");
  writeFile(data.path() + "/app/app.zip.hash", "another hash");
  log.clear();
  try {
    unpack();
    FAIL() << "unpacking a corrupt archive succeeded";
  } catch (const StepError& error) {
    EXPECT_TRUE(error.text().startsWith("Error unpacking archive: ")) << error.text().toStdString();
  }
  EXPECT_TRUE(log.last().startsWith("Error unpacking archive: "));
  EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(ZipUnpackerTest, AMissingSupportFolderFails) {
  FakeFolderLookup noFolders;
  ZipUnpacker withoutSupport(data.path(), noFolders, [](const QString&) {});
  try {
    withoutSupport.unpackArchive("app/app.zip", true);
    FAIL() << "unpacking without a support folder succeeded";
  } catch (const StepError& error) {
    EXPECT_EQ(error.text(), "Unable to get application support directory");
  }
}

struct EscapeCase {
  const char* name;
  QList<ZipEntry> entries;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class ArchiveEscapeTest : public ZipUnpackerTest, public ::testing::WithParamInterface<EscapeCase> {};

// Every case tries to create "escaped.txt" beside the application-support
// folder's "orvel" folder, or to leave a link that leads out of the target.
TEST_P(ArchiveEscapeTest, EntriesLeadingOutsideTheFolderFailTheUnpack) {
  QList<ZipEntry> entries = GetParam().entries;
  const QString outside = QDir(home.dataHome()).filePath("launcher_tests/escaped.txt");
  for (ZipEntry& entry : entries) entry.name.replace("ABSOLUTE", outside);
  shipArchive(data.path(), entries);
  try {
    unpack();
    FAIL() << "an escaping archive was unpacked";
  } catch (const StepError& error) {
    EXPECT_TRUE(error.text().startsWith("Error unpacking archive: ")) << error.text().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(outside));
  EXPECT_FALSE(QFileInfo::exists(target()));
}

INSTANTIATE_TEST_SUITE_P(
    ZipSlip, ArchiveEscapeTest,
    ::testing::Values(
        EscapeCase{"DotDot", {{"main.pyc", "x"}, {"../../escaped.txt", "evil"}}},
        EscapeCase{"InnerDotDot", {{"assets/../../../escaped.txt", "evil"}}},
        EscapeCase{"AbsolutePath", {{"ABSOLUTE", "evil"}}},
        EscapeCase{"AbsoluteLink", {{"link", "/etc", kSymlink | 0777}}},
        EscapeCase{"RelativeLinkOut", {{"link", "../../..", kSymlink | 0777}}},
        EscapeCase{"WriteThroughLink", {{"link", "../..", kSymlink | 0777}, {"link/escaped.txt", "evil"}}},
        EscapeCase{"LinkChain",
                   {{"self", ".", kSymlink | 0777}, {"chain", "self/../../../escaped.txt", kSymlink | 0777}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
