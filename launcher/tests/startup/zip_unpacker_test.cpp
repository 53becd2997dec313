/*
 * Drives ZipUnpacker, extractZip and requireFolder in temporary folders and checks what ends up on
 * disk, in the log and in the thrown error. Each shipped hash has a version folder of its own
 * under "orvel", which is reused when the hash recorded in it matches and is otherwise unpacked
 * anew. Dot files beside it carry the shared state: a lock, a staging folder per process, and an
 * ".inuse" file that a running launcher keeps locked. An archive has to be shipped before unpack()
 * or target() is called, since both depend on the files shipped last.
 */
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <thread>

#include "core/step_error.h"
#include "fake_services.h"
#include "files.h"
#include "platform/standard_folder_lookup.h"
#include "qt_printers.h"
#include "startup/zip_extract.h"
#include "startup/zip_unpacker.h"
#include "temporary_home.h"
#include "zip_fixture.h"

namespace {

// Covers a plain file, a folder with an entry of its own, an executable and a link. "bin" and
// "lib" have no entries, so the unpacker has to make them on the way to their files.
const QList<ZipEntry> kProgram{
    {"main.pyc", "compiled"},    {"assets/", {}, kDirectory | 0755},
    {"assets/logo.txt", "logo"}, {"bin/tool", "#!/bin/sh\n", kRegularFile | 0755},
    {"lib/libx.so.1", "elf"},    {"lib/libx.so", "libx.so.1", kSymlink | 0777},
};

// The unpack routine against a temporary home and a temporary data folder.
class ZipUnpackerTest : public ::testing::Test {
 protected:
  QString unpack() { return unpacker.unpackArchive("app/app.zip", true); }
  // The version folder of the archive shipped now.
  QString target() const {
    // Follows the hash shipped last: after a second shipArchive this names the new version's
    // folder, so tests keep the earlier path in a variable.
    return QDir(home.dataHome())
        .filePath("launcher_tests/orvel/" +
                  ZipUnpacker::versionFolderName("app", shippedHash(data.path()),
                                                 data.path() + "/app/app.zip"));
  }

  // The temporary home is built before the unpacker and destroyed after it; data, folders and log
  // also come first because the unpacker is built from them or writes to them.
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
  // Read through the link, so the content of libx.so.1 shows that the relative target resolves
  // inside the unpacked folder.
  EXPECT_EQ(readFile(folder + "/lib/libx.so"), "elf");
  // An ASSERT, because the lines below index into the list.
  ASSERT_EQ(log.size(), 2);
  EXPECT_EQ(log[0], "Start unpacking archive: app/app.zip");
  EXPECT_TRUE(log[1].startsWith("Finished unpacking application archive in "))
      << log[1].toStdString();
}

TEST_F(ZipUnpackerTest, ReusesTheFolderWhileTheHashIsTheSame) {
  shipArchive(data.path(), kProgram);
  const QString folder = unpack();
  // The archive does not hold this file, so it survives only if the folder is left as it was and
  // not unpacked again.
  writeFile(folder + "/written-by-program.txt", "kept");
  log.clear();
  EXPECT_EQ(unpack(), folder);
  EXPECT_EQ(log, QStringList{"Application archive already unpacked to " + folder});
  EXPECT_EQ(readFile(folder + "/written-by-program.txt"), "kept");
}

TEST_F(ZipUnpackerTest, ANewVersionUnpacksToAFolderOfItsOwn) {
  shipArchive(data.path(), kProgram);
  const QString old = unpack();
  shipArchive(data.path(), {{"main.pyc", "new version"}});
  log.clear();
  const QString folder = unpack();
  EXPECT_EQ(folder, target());
  EXPECT_NE(folder, old);
  EXPECT_EQ(log.first(), "Start unpacking archive: app/app.zip");
  EXPECT_EQ(readFile(folder + "/main.pyc"), "new version");
  // The second unpack removes the old version itself, as no ".inuse" lock is held on it;
  // AVersionInUseIsKeptUntilNobodyRunsIt covers the opposite case.
  EXPECT_FALSE(QFileInfo::exists(old)) << "nobody runs the old version any more";
}

// The lock a running launcher holds on the folder it runs from, taken as
// another process would (its own open file description).
class RunningLauncher {
 public:
  // For a folder "orvel/V" this opens "orvel/.V.inuse". There is no O_CREAT: if the unpacker did
  // not make the file, fd_ is -1 and running() returns false.
  explicit RunningLauncher(const QString& folder)
      : fd_(::open(QFile::encodeName(QFileInfo(folder).path() + "/." +
                                     QFileInfo(folder).fileName() + ".inuse")
                       .constData(),
                   O_RDWR | O_CLOEXEC)) {}
  ~RunningLauncher() { stop(); }
  // A copy would close the same descriptor a second time, by then perhaps one that belongs to
  // another file.
  RunningLauncher(const RunningLauncher&) = delete;
  RunningLauncher& operator=(const RunningLauncher&) = delete;
  // This call is what takes the lock; the constructor only opens the file. Tests therefore have to
  // call it before the unpack that should find the folder in use. The lock is shared, so it does
  // not shut out other launchers running the same version.
  bool running() const { return fd_ >= 0 && ::flock(fd_, LOCK_SH) == 0; }
  // Closing the only descriptor of this open file description releases the lock. Setting fd_ to -1
  // makes the later call from the destructor do nothing.
  void stop() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(ZipUnpackerTest, AVersionInUseIsKeptUntilNobodyRunsIt) {
  shipArchive(data.path(), kProgram);
  const QString old = unpack();
  RunningLauncher running(old);
  ASSERT_TRUE(running.running());
  shipArchive(data.path(), {{"main.pyc", "new version"}});
  log.clear();
  const QString folder = unpack();
  EXPECT_NE(folder, old);
  EXPECT_EQ(readFile(old + "/main.pyc"), "compiled") << "the running program keeps its folder";
  EXPECT_TRUE(log.contains("Keeping " + old + ": a running launcher uses it"))
      << log.join('\n').toStdString();

  running.stop();
  log.clear();
  // Nothing new is unpacked this time, yet the old version goes: clearing up also happens on a
  // start that reuses its folder.
  EXPECT_EQ(unpack(), folder);
  EXPECT_EQ(log.first(), "Application archive already unpacked to " + folder);
  EXPECT_FALSE(QFileInfo::exists(old));
}

TEST_F(ZipUnpackerTest, AFolderToUnpackAnewThatIsInUseIsLeftAlone) {
  // Without a shipped hash nothing is reused; a launcher still running the
  // folder unpacked before keeps it, and this one unpacks beside it.
  shipArchive(data.path(), kProgram);
  QFile::remove(data.path() + "/app/app.zip.hash");
  const QString first = unpack();
  RunningLauncher running(first);
  ASSERT_TRUE(running.running());
  writeFile(first + "/written-by-program.txt", "kept");
  // The same archive would normally go to the same folder; a different path shows that the
  // unpacker made way for the lock.
  const QString second = unpack();
  EXPECT_NE(second, first);
  EXPECT_EQ(readFile(first + "/written-by-program.txt"), "kept");
  EXPECT_EQ(readFile(second + "/main.pyc"), "compiled");
}

TEST_F(ZipUnpackerTest, NeverReusesWithoutAShippedHash) {
  shipArchive(data.path(), kProgram);
  QFile::remove(data.path() + "/app/app.zip.hash");
  unpack();
  // Leaves only the second unpack's lines, so the first of them tells whether the folder was
  // reused.
  log.clear();
  unpack();
  EXPECT_EQ(log.first(), "Start unpacking archive: app/app.zip");
}

TEST_F(ZipUnpackerTest, AnInterruptedUnpackIsNotReused) {
  shipArchive(data.path(), kProgram);
  // What an unpack cut short leaves: a staging folder, and a target folder
  // that holds files but no recorded hash.
  const QString parent = QFileInfo(target()).path();
  // The number in the name is a process id. The test relies on no process 99999 running, since the
  // staging folder of a live process is left alone, as the next test shows.
  writeFile(parent + "/.app.unpacking-99999/main.pyc", "half");
  writeFile(target() + "/main.pyc", "half");
  const QString folder = unpack();
  EXPECT_EQ(log.first(), "Start unpacking archive: app/app.zip");
  EXPECT_EQ(readFile(folder + "/main.pyc"), "compiled");
  const QString version = QFileInfo(folder).fileName();
  // The exact listing proves that the staging folder is gone and that only the two lock files and
  // the version folder remain.
  EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"." + version + ".inuse", ".app.lock", version}));
}

TEST_F(ZipUnpackerTest, AStagingFolderOfARunningLauncherIsLeftAlone) {
  shipArchive(data.path(), kProgram);
  // Process 1 always runs: as far as this launcher can tell, its unpack is
  // still going on.
  const QString parent = QFileInfo(target()).path();
  writeFile(parent + "/.app.unpacking-1/main.pyc", "in progress");
  unpack();
  EXPECT_EQ(readFile(parent + "/.app.unpacking-1/main.pyc"), "in progress");
}

TEST_F(ZipUnpackerTest, ACorruptArchiveFailsAndKeepsTheFolderUnpackedBefore) {
  shipArchive(data.path(), kProgram);
  const QString before = unpack();
  const QByteArray recordedHash = readFile(before + "/" + ZipUnpacker::recordedHashFileName());
  writeFile(data.path() + "/app/app.zip", "this is not a zip archive");
  // The hash has to change as well: with the old one the folder on disk would count as already
  // unpacked, and the corrupt archive would never be opened.
  writeFile(data.path() + "/app/app.zip.hash", "another hash");
  log.clear();
  try {
    unpack();
    FAIL() << "unpacking a corrupt archive succeeded";
  } catch (const StepError& error) {
    EXPECT_TRUE(error.text().startsWith("Error unpacking archive: ")) << error.text().toStdString();
  }
  EXPECT_TRUE(log.last().startsWith("Error unpacking archive: "));
  // Another launcher may be running the program from it.
  EXPECT_EQ(readFile(before + "/main.pyc"), "compiled");
  EXPECT_EQ(readFile(before + "/" + ZipUnpacker::recordedHashFileName()), recordedHash);
  const QString parent = QFileInfo(before).path();
  const QString version = QFileInfo(before).fileName();
  // The failed attempt leaves neither a staging folder nor a folder for the version it could not
  // unpack.
  EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"." + version + ".inuse", ".app.lock", version}));
}

TEST_F(ZipUnpackerTest, AMissingSupportFolderFails) {
  // No archive is shipped in this test, so the expected error also shows that the support folder
  // is asked for before the archive matters.
  FakeFolderLookup noFolders;
  ZipUnpacker withoutSupport(data.path(), noFolders, [](const QString&) {});
  try {
    withoutSupport.unpackArchive("app/app.zip", true);
    FAIL() << "unpacking without a support folder succeeded";
  } catch (const StepError& error) {
    EXPECT_EQ(error.text(),
              "Unable to get application support directory: the system names no such folder");
  }
}

struct ModeCase {
  const char* name;
  // In force only while the unpacker runs.
  mode_t umask;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class UnpackedModeTest : public ZipUnpackerTest, public ::testing::WithParamInterface<ModeCase> {};

// What the archive says decides only whether a file is executable; the umask
// changes nothing, an open one included.
TEST_P(UnpackedModeTest, EverythingTheUnpackerMakesIsPrivate) {
  // The modes are wide open on purpose. Only the executable bits should count: 0666 and 0646 have
  // none and become 0600, while 0777 becomes 0700. "implicit" has no entry, which tests the
  // folders made on the way to a file.
  shipArchive(data.path(), {{"main.pyc", "compiled", kRegularFile | 0666},
                            {"shared/", {}, kDirectory | 0777},
                            {"shared/tool", "#!/bin/sh\n", kRegularFile | 0777},
                            {"implicit/file", "x", kRegularFile | 0646}});
  // The umask belongs to the whole process, so it is put back on the throwing path too; otherwise
  // each later test would create its files under it.
  const mode_t saved = ::umask(GetParam().umask);
  QString folder;
  try {
    folder = unpack();
  } catch (...) {
    ::umask(saved);
    throw;
  }
  ::umask(saved);
  const QString support = QDir(home.dataHome()).filePath("launcher_tests");
  const QList<std::pair<QString, unsigned>> expected{
      {support, 0700},
      {support + "/orvel", 0700},
      {support + "/orvel/.app.lock", 0600},
      {folder, 0700},
      {folder + "/" + ZipUnpacker::recordedHashFileName(), 0600},
      {folder + "/shared", 0700},
      {folder + "/implicit", 0700},
      {folder + "/main.pyc", 0600},
      {folder + "/implicit/file", 0600},
      {folder + "/shared/tool", 0700}};
  for (const auto& [path, mode] : expected) {
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // The mask strips the file type and keeps the setuid, setgid and sticky bits, so one of those
    // left set fails the comparison as well.
    EXPECT_EQ(info.st_mode & 07777, mode) << path.toStdString();
    EXPECT_EQ(info.st_uid, ::geteuid()) << path.toStdString();
  }
}

// The two extremes matter most. Under 0 nothing is taken away from the mode a file is created
// with, and under 0777 everything is, so the expected modes have to be set explicitly.
INSTANTIATE_TEST_SUITE_P(Umasks, UnpackedModeTest,
                         ::testing::Values(ModeCase{"Usual", 022}, ModeCase{"Private", 077},
                                           ModeCase{"Open", 0}, ModeCase{"Closed", 0777}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ZipExtractTest, AFolderTakenAwayWhileExtractingIsNotRecreated) {
  QTemporaryDir temp;
  QList<ZipEntry> entries;
  // 3000 files of 2048 bytes, about 6 MB, in 30 folders: i = 31 gives "assets/1/file31". The
  // amount keeps the extraction busy long enough for the other thread to step in.
  for (int i = 0; i < 3000; ++i) {
    entries.append({QString("assets/%1/file%2").arg(i % 30).arg(i), QByteArray(2048, 'x')});
  }
  const QString archive = temp.filePath("big.zip");
  writeZip(archive, entries);
  const QString folder = temp.filePath("staging");
  // Takes the folder away (as another launcher clearing up would) as soon as
  // the extraction has started writing.
  std::thread remover([&] {
    QDeadlineTimer deadline(10000);
    // "assets/0" holds the first entry, so its appearance means that writing has begun. The
    // deadline of ten seconds keeps the loop from spinning forever if the extraction fails before
    // that.
    while (!QFileInfo::exists(folder + "/assets/0") && !deadline.hasExpired()) {
      std::this_thread::yield();
    }
    EXPECT_TRUE(QDir().rename(folder, temp.filePath("taken")));
  });
  try {
    extractZip(archive, folder);
  } catch (const ArchiveError&) {
    // Failing is fine too; writing elsewhere is not.
  }
  // Joining comes before the check, so that the rename is over when the folder is looked for.
  // Destroying a thread that has not been joined would end the process.
  remover.join();
  EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder was recreated and written to";
}

TEST(ZipExtractTest, NamesQtWouldReadAsResourcesStayInsideTheFolder) {
  // Found by fuzzing: a name starting with ':' once landed in the process's
  // working folder, since Qt's path joining takes it for a resource path.
  QTemporaryDir temp;
  QTemporaryDir workingFolder;
  const QString previous = QDir::currentPath();
  // An empty working folder makes a stray write visible. It is a setting of the whole process,
  // hence the way back right after the extraction.
  ASSERT_TRUE(QDir::setCurrent(workingFolder.path()));
  const QString archive = temp.filePath("colon.zip");
  writeZip(archive, {{":escaped", "x"}, {"assets/:inner", "y"}});
  const QString folder = temp.filePath("staging");
  extractZip(archive, folder);
  QDir::setCurrent(previous);
  EXPECT_EQ(readFile(folder + "/:escaped"), "x");
  EXPECT_EQ(readFile(folder + "/assets/:inner"), "y");
  // Hidden entries are included, so a stray dot file would be noticed too.
  EXPECT_TRUE(
      QDir(workingFolder.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

struct UnavailableCase {
  const char* name;
  const char* variable;
  std::function<std::optional<QString>(FolderLookup&)> lookup;
  // Has to open the error text; the path and the system's reason follow it.
  const char* failureText;
};

void PrintTo(const UnavailableCase& c, std::ostream* os) { *os << c.name; }

class UnavailableFolderTest : public ::testing::TestWithParam<UnavailableCase> {};

// A home folder that cannot hold the standard folders (here: a file in the
// way) gives errors naming the folder and the system's reason.
TEST_P(UnavailableFolderTest, TheErrorNamesThePathAndTheReason) {
  TemporaryHome home;
  writeFile(home.path() + "/blocked", "a file, not a folder");
  // The path runs through a regular file, so no folder can be created below it, not even by root,
  // whom permissions would not stop.
  const QString base = home.path() + "/blocked/base";
  const ScopedVariable variable(GetParam().variable, QFile::encodeName(base));
  StandardFolderLookup folders;
  try {
    requireFolder([&] { return GetParam().lookup(folders); }, GetParam().failureText);
    FAIL() << "the lookup succeeded";
  } catch (const StepError& error) {
    const QString text = error.text();
    EXPECT_TRUE(text.startsWith(QString(GetParam().failureText) + " " + base + "/launcher_tests: "))
        << text.toStdString();
    // The reason names the component that is in the way, not the full path: the text starts with
    // ".../blocked/base/launcher_tests" and ends with ".../blocked: Not a directory".
    EXPECT_TRUE(text.endsWith(home.path() + "/blocked: Not a directory")) << text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnavailableFolderTest,
    ::testing::Values(UnavailableCase{"Support", "XDG_DATA_HOME",
                                      [](FolderLookup& f) { return f.applicationSupportFolder(); },
                                      "Unable to get application support directory"},
                      UnavailableCase{"Cache", "XDG_CACHE_HOME",
                                      [](FolderLookup& f) { return f.applicationCacheFolder(); },
                                      "Unable to get application cache directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnavailableFolderTest, AReadOnlyHomeGivesPermissionDenied) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  // The home folder belongs to root and is read-only for the user the child
  // process becomes.
  TemporaryHome home;
  // With 0755 the other user can enter the home folder but not write to it, so the failure comes
  // from creating a folder and not from reaching the home.
  ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
  // The child has its own copy of the memory after fork, so the error text has to travel back
  // through a pipe.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  // The child leaves through _exit on each path; returning would run the rest of the test twice
  // and destroy the parent's temporary home.
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The group goes first: once the uid is no longer root's, the process may not change its
    // group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(1);
    }
    StandardFolderLookup folders;
    QByteArray text = "succeeded";
    try {
      requireFolder([&] { return folders.applicationSupportFolder(); },
                    "Unable to get application support directory");
    } catch (const StepError& error) {
      text = error.text().toUtf8();
    }
    const ssize_t written =
        ::write(pipeEnds[1], text.constData(), static_cast<size_t>(text.size()));
    ::_exit(written == text.size() ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  // The parent has closed its own writing end by now, without which read would never report the
  // end. Reading before waitpid also means that the child cannot get stuck on a full pipe.
  QByteArray text;
  std::array<char, 512> buffer{};
  // Takes up to 512 bytes a round until read returns 0 at the end of the data or -1 on an error.
  for (ssize_t count = 0; (count = ::read(pipeEnds[0], buffer.data(), buffer.size())) > 0;) {
    text.append(buffer.data(), count);
  }
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(QString::fromUtf8(text), "Unable to get application support directory " +
                                         home.dataHome() + "/launcher_tests: " + home.dataHome() +
                                         ": Permission denied");
}

struct EscapeCase {
  const char* name;
  QList<ZipEntry> entries;
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class ArchiveEscapeTest : public ZipUnpackerTest,
                          public ::testing::WithParamInterface<EscapeCase> {};

// Every case tries to create "escaped.txt" beside the application-support
// folder's "orvel" folder, or to leave a link that leads out of the target.
TEST_P(ArchiveEscapeTest, EntriesLeadingOutsideTheFolderFailTheUnpack) {
  QList<ZipEntry> entries = GetParam().entries;
  // The version folder is "launcher_tests/orvel/V", so "../../escaped.txt" climbs from V over
  // "orvel" to exactly this path.
  const QString outside = QDir(home.dataHome()).filePath("launcher_tests/escaped.txt");
  for (ZipEntry& entry : entries) {
    // The temporary home is known only at run time, so the table holds a placeholder. It is
    // replaced in entry names only, not in link targets.
    entry.name.replace("ABSOLUTE", outside);
  }
  shipArchive(data.path(), entries);
  try {
    unpack();
    FAIL() << "an escaping archive was unpacked";
  } catch (const StepError& error) {
    EXPECT_TRUE(error.text().startsWith("Error unpacking archive: ")) << error.text().toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(outside));
  // Even when a harmless entry comes first, as main.pyc does in DotDot, the failure leaves no
  // version folder behind.
  EXPECT_FALSE(QFileInfo::exists(target()));
}

// In WriteThroughLink the first entry points "link" at "launcher_tests" and the second would write
// through it, so the name "link/escaped.txt" looks harmless when taken alone.
INSTANTIATE_TEST_SUITE_P(
    ZipSlip, ArchiveEscapeTest,
    ::testing::Values(EscapeCase{"DotDot", {{"main.pyc", "x"}, {"../../escaped.txt", "evil"}}},
                      EscapeCase{"InnerDotDot", {{"assets/../../../escaped.txt", "evil"}}},
                      EscapeCase{"AbsolutePath", {{"ABSOLUTE", "evil"}}},
                      EscapeCase{"AbsoluteLink", {{"link", "/etc", kSymlink | 0777}}},
                      EscapeCase{"RelativeLinkOut", {{"link", "../../..", kSymlink | 0777}}},
                      EscapeCase{
                          "WriteThroughLink",
                          {{"link", "../..", kSymlink | 0777}, {"link/escaped.txt", "evil"}}},
                      EscapeCase{"LinkChain",
                                 {{"self", ".", kSymlink | 0777},
                                  {"chain", "self/../../../escaped.txt", kSymlink | 0777}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
