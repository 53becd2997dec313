// A program folder that another local user could have changed is never
// reused: the unpacker unpacks afresh instead of running what was planted.
// Another user's files are simulated by handing them to uid 65534, which
// needs root (as in CI); the cases that do not are run by anyone.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "core/step_error.h"
#include "files.h"
#include "platform/standard_folder_lookup.h"
#include "qt_printers.h"
#include "startup/zip_unpacker.h"
#include "temporary_home.h"
#include "zip_fixture.h"

namespace {

// ASupportFolderOfAnotherUserIsRefused spells this number out in the error text it expects, so the
// two must change together.
constexpr uid_t kOtherUser = 65534;

// Most cases overwrite main.pyc with "planted", so reading "compiled" back proves that the file
// came out of the archive again.
const QList<ZipEntry> kProgram{{"main.pyc", "compiled"}, {"assets/logo.txt", "logo"}};

// lchown changes a link itself and not what it points to. A failed ASSERT returns from this helper
// only: the test is marked as failed, but its caller carries on.
void giveToOtherUser(const QString& path) {
  ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser), 0)
      << path.toStdString();
}

// QFileInfo::isDir follows links, hence the second check: without it the walk would go through a
// link and change owners outside the tree. Hidden is needed to reach dot files such as
// ".app.lock".
void giveTreeToOtherUser(const QString& path) {
  giveToOtherUser(path);
  if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
    for (const QString& name : QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                    QDir::NoDotAndDotDot)) {
      giveTreeToOtherUser(QDir(path).filePath(name));
    }
  }
}

// chmod ignores the umask, so a case gets exactly the mode it asks for, 0777 included.
void setMode(const QString& path, mode_t mode) {
  ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

struct Status {
  uid_t owner = 0;
  unsigned mode = 0;
  bool folder = false;
};

// lstat describes a link itself, so a link to a folder gives folder == false. The mask drops the
// file type and keeps the permission bits: 040700 becomes 0700. When lstat fails, the test is
// marked as failed and the result is all zeros.
Status statusOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return {info.st_uid, static_cast<unsigned>(info.st_mode & 07777), S_ISDIR(info.st_mode)};
}

class UnpackTrustTest : public ::testing::Test {
 public:  // the tampering fixtures below reach in
  QString unpack() { return unpacker.unpackArchive("app/app.zip", true); }
  QString support() const { return QDir(home.dataHome()).filePath("launcher_tests"); }
  QString orvel() const { return support() + "/orvel"; }
  // The version folder of the archive shipped now.
  QString target() const {
    // Worked out at each call from the hash shipped at that moment, so an archive has to be
    // shipped before the path means anything.
    return orvel() + "/" +
           ZipUnpacker::versionFolderName("app", shippedHash(data.path()),
                                          data.path() + "/app/app.zip");
  }
  QString hashFile() const { return target() + "/" + ZipUnpacker::recordedHashFileName(); }

  // Members are built in this order and destroyed in reverse: the temporary home comes before the
  // unpacker and outlasts it, and so do data, folders and log, which the unpacker is built from or
  // writes to.
  TemporaryHome home;
  QTemporaryDir data;
  QTemporaryDir elsewhere;  // another user's folder outside the launcher's
  StandardFolderLookup folders;
  QStringList log;
  ZipUnpacker unpacker{data.path(), folders, [this](const QString& line) { log << line; }};
};

struct TamperCase {
  const char* name;
  // True for the cases that call lchown with another uid, which an ordinary user may not do.
  bool needsRoot;
  // Changes what a first start left, as another user could have; the
  // fixture's hash file still matches the shipped archive.
  std::function<void(UnpackTrustTest&)> tamper;
};

void PrintTo(const TamperCase& c, std::ostream* os) { *os << c.name; }

class TamperTest : public UnpackTrustTest, public ::testing::WithParamInterface<TamperCase> {};

// Three unpacks in a row: the first makes the folder, the second has to replace it after the
// tampering, and the third has to reuse the replacement.
TEST_P(TamperTest, APlantedProgramIsReplacedByAFreshUnpack) {
  if (GetParam().needsRoot && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to hand files to another user";
  }
  shipArchive(data.path(), kProgram);
  unpack();
  GetParam().tamper(*this);
  // Without this the "Start unpacking" line of the first unpack would satisfy the check on the
  // second.
  log.clear();

  EXPECT_EQ(unpack(), target());
  EXPECT_EQ(readFile(target() + "/main.pyc"), "compiled") << "the planted program was kept";
  // Only ProgramFolderIsALink plants this file; finding it here would mean that the link was still
  // in place.
  EXPECT_FALSE(QFileInfo::exists(target() + "/planted.py"));
  EXPECT_FALSE(log.contains("Application archive already unpacked to " + target()))
      << log.join('\n').toStdString();
  EXPECT_TRUE(log.contains("Start unpacking archive: app/app.zip")) << log.join('\n').toStdString();
  // statusOf does not follow links, so a link left in place of one of these three fails the folder
  // check even if it leads to a proper folder.
  for (const QString& path : {support(), orvel(), target()}) {
    const Status status = statusOf(path);
    EXPECT_TRUE(status.folder) << path.toStdString();
    EXPECT_EQ(status.owner, ::geteuid()) << path.toStdString();
    EXPECT_EQ(status.mode, 0700u) << path.toStdString();
  }
  EXPECT_EQ(statusOf(hashFile()).owner, ::geteuid());
  EXPECT_EQ(statusOf(hashFile()).mode, 0600u);

  // The fresh folder is trusted from now on.
  log.clear();
  unpack();
  EXPECT_EQ(log, QStringList{"Application archive already unpacked to " + target()});
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, TamperTest,
    ::testing::Values(
        TamperCase{"ProgramFolderOfAnotherUser", true,
                   [](UnpackTrustTest& t) {
                     writeFile(t.target() + "/main.pyc", "planted");
                     giveTreeToOtherUser(t.target());
                   }},
        TamperCase{"ProgramFolderWritableByOthers", false,
                   [](UnpackTrustTest& t) {
                     // Only the mode of the version folder itself changes; the hash file keeps its
                     // owner, mode and content, so the folder's mode alone has to prevent reuse.
                     setMode(t.target(), 0777);
                     writeFile(t.target() + "/main.pyc", "planted");
                   }},
        TamperCase{"HashFileOfAnotherUser", true,
                   [](UnpackTrustTest& t) {
                     writeFile(t.target() + "/main.pyc", "planted");
                     // The folder stays the user's own here, so the case depends on the owner of
                     // the hash file alone.
                     giveToOtherUser(t.hashFile());
                   }},
        TamperCase{"HashFileWritableByOthers", false,
                   [](UnpackTrustTest& t) {
                     writeFile(t.target() + "/main.pyc", "planted");
                     setMode(t.hashFile(), 0666);
                   }},
        TamperCase{"ProgramFolderSwappedForAnotherUsersFolder", true,
                   [](UnpackTrustTest& t) {
                     // Possible while "orvel" was open to everyone.
                     setMode(t.orvel(), 0777);
                     const QString planted = t.orvel() + "/planted";
                     ASSERT_TRUE(QDir().mkpath(planted));
                     writeFile(planted + "/main.pyc", "planted");
                     // With the matching hash copied in, the planted folder looks like a finished
                     // unpack, and its owner is what gives it away.
                     ASSERT_TRUE(QFile::copy(t.hashFile(),
                                             planted + "/" + ZipUnpacker::recordedHashFileName()));
                     giveTreeToOtherUser(planted);
                     // QDir::rename does not replace an existing folder, so the real one has to go
                     // first.
                     ASSERT_TRUE(QDir(t.target()).removeRecursively());
                     ASSERT_TRUE(QDir().rename(planted, t.target()));
                   }},
        TamperCase{"ProgramFolderIsALink", false,
                   [](UnpackTrustTest& t) {
                     const QString planted = t.elsewhere.filePath("program");
                     ASSERT_TRUE(QDir().mkpath(planted));
                     writeFile(planted + "/main.pyc", "planted");
                     writeFile(planted + "/planted.py", "kept: not the launcher's to remove");
                     // The planted folder belongs to the user running the test and holds the
                     // matching hash, so an owner check that followed the link would find nothing
                     // wrong.
                     ASSERT_TRUE(QFile::copy(t.hashFile(),
                                             planted + "/" + ZipUnpacker::recordedHashFileName()));
                     ASSERT_TRUE(QDir(t.target()).removeRecursively());
                     ASSERT_TRUE(QFile::link(planted, t.target()));
                   }},
        TamperCase{"OrvelOfAnotherUser", true,
                   [](UnpackTrustTest& t) {
                     writeFile(t.target() + "/main.pyc", "planted");
                     giveTreeToOtherUser(t.orvel());
                   }},
        TamperCase{"OrvelIsALink", false,
                   [](UnpackTrustTest& t) {
                     const QString planted = t.elsewhere.filePath("orvel");
                     // The whole tree moves, lock and hash files included, so each path below
                     // "orvel" still resolves through the link.
                     ASSERT_TRUE(QDir().rename(t.orvel(), planted));
                     writeFile(planted + "/app/main.pyc", "planted");
                     ASSERT_TRUE(QFile::link(planted, t.orvel()));
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnpackTrustTest, ALinkInPlaceOfTheProgramFolderIsRemovedNotFollowed) {
  shipArchive(data.path(), kProgram);
  unpack();
  const QString planted = elsewhere.filePath("program");
  writeFile(planted + "/main.pyc", "someone else's");
  ASSERT_TRUE(QDir(target()).removeRecursively());
  ASSERT_TRUE(QFile::link(planted, target()));
  unpack();
  // Shows that neither clearing the old folder nor writing the new one went through the link:
  // either would have removed or replaced this file.
  EXPECT_EQ(readFile(planted + "/main.pyc"), "someone else's");
  EXPECT_FALSE(QFileInfo(target()).isSymLink());
}

TEST_F(UnpackTrustTest, FoldersOpenToOthersAreClosedAndAFolderOfTheUsersOwnIsReused) {
  // What a first start under umask 000 used to leave: the user's own
  // folders, open to everyone. Closing them is enough when nothing in them
  // is someone else's.
  shipArchive(data.path(), kProgram);
  unpack();
  // The version folder keeps its 0700, unlike in ProgramFolderWritableByOthers, where it is opened
  // itself and has to be unpacked anew.
  setMode(support(), 0777);
  setMode(orvel(), 0777);
  log.clear();
  unpack();
  EXPECT_EQ(log, QStringList{"Application archive already unpacked to " + target()});
  EXPECT_EQ(statusOf(support()).mode, 0700u);
  EXPECT_EQ(statusOf(orvel()).mode, 0700u);
}

TEST_F(UnpackTrustTest, APlantedLockFileIsReplaced) {
  shipArchive(data.path(), kProgram);
  unpack();
  const QString lock = orvel() + "/.app.lock";
  const QString victim = elsewhere.filePath("victim.txt");
  writeFile(victim, "untouched");
  // The first unpack left a real lock file, and QFile::link does not overwrite an existing name.
  ASSERT_TRUE(QFile::remove(lock));
  ASSERT_TRUE(QFile::link(victim, lock));
  unpack();
  EXPECT_EQ(readFile(victim), "untouched");
  EXPECT_FALSE(QFileInfo(lock).isSymLink());
  // The mode is read without following links, so 0600 belongs to the new lock file and not to the
  // victim.
  EXPECT_EQ(statusOf(lock).mode, 0600u);
}

TEST_F(UnpackTrustTest, ASupportFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to hand files to another user";
  }
  ASSERT_TRUE(QDir().mkpath(support()));
  // Root can write to this folder whoever owns it, so the refusal has to come from comparing
  // owners and not from a failed write.
  giveToOtherUser(support());
  shipArchive(data.path(), kProgram);
  try {
    unpack();
    FAIL() << "unpacked into another user's folder";
  } catch (const StepError& error) {
    EXPECT_EQ(error.text(), "Unable to get application support directory " + support() +
                                ": belongs to another user (uid 65534)");
  }
  // The refusal comes before anything is created inside the folder.
  EXPECT_FALSE(QFileInfo::exists(orvel()));
}

}  // namespace
