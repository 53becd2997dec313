// The unpacker's limits: an archive that would unpack to more than a program
// ever holds fails with a clear error before it fills the disk or the memory,
// and leaves nothing half-extracted behind.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "core/step_error.h"
#include "files.h"
#include "platform/standard_folder_lookup.h"
#include "qt_printers.h"
#include "startup/zip_extract.h"
#include "startup/zip_unpacker.h"
#include "temporary_home.h"
#include "zip_fixture.h"

namespace {

constexpr quint32 kMiB = 1024 * 1024;

struct LimitCase {
  const char* name;
  // Builds the archive at path; sizes beyond what is written are declared
  // in lying headers.
  std::function<void(const QString& path)> build;
  const char* error;  // the start of the error after "Error unpacking archive: "
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class UnpackLimitTest : public ::testing::TestWithParam<LimitCase> {
 protected:
  TemporaryHome home;
  QTemporaryDir data;
  StandardFolderLookup folders;
  ZipUnpacker unpacker{data.path(), folders, [](const QString&) {}};
};

// With the shipped limits: the sizes a hostile archive declares are refused
// before anything is written.
TEST_P(UnpackLimitTest, FailsWithAClearErrorAndLeavesNothingBehind) {
  ASSERT_TRUE(QDir().mkpath(data.filePath("app")));
  GetParam().build(data.filePath("app/app.zip"));
  shipHashOf(data.path());
  try {
    unpacker.unpackArchive("app/app.zip", true);
    FAIL() << "the archive was unpacked";
  } catch (const StepError& error) {
    EXPECT_TRUE(error.text().startsWith(QString("Error unpacking archive: ") + GetParam().error))
        << error.text().toStdString();
  }
  const QString orvel = QDir(home.dataHome()).filePath("launcher_tests/orvel");
  EXPECT_EQ(QDir(orvel).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{".app.lock"});
}

INSTANTIATE_TEST_SUITE_P(
    Archives, UnpackLimitTest,
    ::testing::Values(
        LimitCase{"LinkTargetLongerThanAPath",
                  [](const QString& path) {
                    writeZip(path, {{"main.pyc", "compiled"},
                                    {"lib/link", QByteArray(4097, 'a'), kSymlink | 0777}});
                  },
                  "Symbolic link \"lib/link\" has a target of 4097 bytes; the limit is 4096"},
        LimitCase{"LinkDeclaringAHugeTarget",
                  [](const QString& path) {
                    writeZip(path, {{"lib/link", "main.pyc", kSymlink | 0777}});
                    declareSize(path, "lib/link", 1024 * kMiB);
                  },
                  "Symbolic link \"lib/link\" has a target of 1073741824 bytes"},
        LimitCase{"FileOverOneGiB",
                  [](const QString& path) {
                    writeZip(path, {{"main.pyc", "compiled"}, {"assets/huge.bin", "small"}});
                    declareSize(path, "assets/huge.bin", 1024 * kMiB + 1);
                  },
                  "\"assets/huge.bin\" is too large to unpack: 1073741825 bytes; the limit for "
                  "one file is 1.0 GiB"},
        LimitCase{"OverFourGiBInAll",
                  [](const QString& path) {
                    QList<ZipEntry> entries;
                    for (int i = 0; i < 5; ++i) {
                      entries.append({QString("assets/part%1.bin").arg(i), "small"});
                    }
                    writeZip(path, entries);
                    for (int i = 0; i < 5; ++i) {
                      declareSize(path, QString("assets/part%1.bin").arg(i), 1000 * kMiB);
                    }
                  },
                  "The archive is too large to unpack: more than 4.0 GiB in all"},
        LimitCase{"EntryHoldingMoreThanItDeclares",
                  [](const QString& path) {
                    writeZip(path, {{"main.pyc", "compiled"},
                                    {"assets/big.bin", QByteArray(4 * kMiB, 'x')}});
                    declareSize(path, "assets/big.bin", 1000);
                  },
                  "\"assets/big.bin\" holds more data than the archive declares"}),
    [](const auto& info) { return std::string(info.param.name); });

// Declared sizes can lie low: what an entry really holds is counted while it
// is written, and may not exceed what it declared.
TEST(ZipExtractLimitTest, AnEntryHoldingMoreThanItDeclaresFails) {
  QTemporaryDir temp;
  const QString archive = temp.filePath("understated.zip");
  writeZip(archive, {{"main.pyc", "compiled"}, {"assets/big.bin", QByteArray(4 * kMiB, 'x')}});
  declareSize(archive, "assets/big.bin", 1000);
  const QString folder = temp.filePath("staging");
  try {
    extractZip(archive, folder);
    FAIL() << "an entry larger than it declares was extracted";
  } catch (const ArchiveError& error) {
    EXPECT_STREQ(error.what(),
                 "\"assets/big.bin\" holds more data than the archive declares (1000 bytes)");
  }
  // Stopped at the declared size at the latest, not after writing all of it.
  EXPECT_LE(QFileInfo(folder + "/assets/big.bin").size(), 1000);
}

// Limits of a test's own choosing apply to what is written, whatever the
// headers: here the archive's real sizes.
TEST(ZipExtractLimitTest, TheLimitsApplyToRealSizes) {
  QTemporaryDir temp;
  const QString archive = temp.filePath("real.zip");
  writeZip(archive,
           {{"a.bin", QByteArray(600 * 1024, 'a')}, {"b.bin", QByteArray(600 * 1024, 'b')}});
  ExtractLimits limits;
  limits.maxEntrySize = 1 * kMiB;
  EXPECT_NO_THROW(extractZip(archive, temp.filePath("fits"), limits));
  limits.maxTotalSize = 1 * kMiB;
  EXPECT_THROW(extractZip(archive, temp.filePath("too-much"), limits), ArchiveError);
  EXPECT_FALSE(QFileInfo::exists(temp.filePath("too-much"))) << "refused before writing";
}

// A link whose target is 64 MiB used to be read whole into memory (and a
// 1 GiB one took gigabytes). Measured in a child process, so that the peak is
// this extraction's alone.
TEST(ZipExtractLimitTest, AHugeLinkTargetIsRefusedWithoutReadingIt) {
  QTemporaryDir temp;
  const QString archive = temp.filePath("link.zip");
  writeZip(archive, {{"link", QByteArray(64 * kMiB, 'a'), kSymlink | 0777}});
  ASSERT_LT(QFileInfo(archive).size(), 1 * kMiB) << "a highly compressible target";
  const QString folder = temp.filePath("staging");

  const pid_t child = ::fork();
  if (child == 0) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    bool refused = false;
    try {
      extractZip(archive, folder);
    } catch (const ArchiveError&) {
      refused = true;
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss counts KiB.
    const bool small = after.ru_maxrss - before.ru_maxrss < 16 * 1024;
    ::_exit(refused ? (small ? 0 : 2) : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the link was extracted";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the peak memory grew by 16 MiB or more";
  try {
    extractZip(archive, folder);
    FAIL() << "the link was extracted";
  } catch (const ArchiveError& error) {
    EXPECT_STREQ(error.what(),
                 "Symbolic link \"link\" has a target of 67108864 bytes; the limit is 4096");
  }
}

}  // namespace
