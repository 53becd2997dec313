// The built App under an open umask and against a program folder that
// another user changed: what the launcher creates is the user's alone, and a
// planted program never runs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "files.h"
#include "launched_app.h"
#include "qt_printers.h"
#include "temporary_home.h"

namespace {

QProcessEnvironment appEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("ORVEL_HIDE_WINDOW_ON_START");
  env.remove("ORVEL_HIDE_APP_ON_START");
  return env;
}

struct Status {
  uid_t owner = 0;
  unsigned type = 0;
  unsigned mode = 0;
};

Status statusOf(const QString& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return {info.st_uid, static_cast<unsigned>(info.st_mode & S_IFMT),
          static_cast<unsigned>(info.st_mode & 07777)};
}

class AppPrivateFilesTest : public ::testing::Test {
 protected:
  void install(const QByteArray& mainSource) {
    writeFile(program.filePath("main.py"), mainSource);
    ASSERT_TRUE(app.packProgram(program.path()));
  }
  AppRun run() { return runProgram(app.executable(), {}, appEnvironment()); }

  QString support() const { return QDir(home.dataHome()).filePath("ruvio_manager"); }
  QString programFolder() const { return unpackedProgramFolder(support() + "/orvel"); }

  TemporaryHome home;
  QTemporaryDir program;
  InstalledApp app;
};

TEST_F(AppPrivateFilesTest, EverythingTheLauncherCreatesIsPrivateUnderAnOpenUmask) {
  // The program reports the callback socket's mode to the console log; the
  // socket is gone once the launcher has ended.
  install(
      "import os, sys\n"
      "print(oct(os.stat(os.environ['ORVEL_PYTHON_CALLBACK_SOCKET_ADDR']).st_mode & 0o7777))\n"
      "sys.exit(9)\n");
  const mode_t saved = ::umask(0);
  const AppRun ended = run();
  ::umask(saved);
  ASSERT_TRUE(ended.finished) << ended.errors.toStdString();
  ASSERT_EQ(ended.exitCode, 9) << ended.errors.toStdString();

  const QString cache = QDir(home.cacheHome()).filePath("ruvio_manager");
  const QString storage = QDir(home.documents()).filePath("orvel/ruvio_manager");
  const QList<std::pair<QString, unsigned>> expected{
      {support(), S_IFDIR | 0700},
      {support() + "/orvel", S_IFDIR | 0700},
      {support() + "/orvel/.app.lock", S_IFREG | 0600},
      {QFileInfo(programFolder()).path() + "/." + QFileInfo(programFolder()).fileName() + ".inuse",
       S_IFREG | 0600},
      {programFolder(), S_IFDIR | 0700},
      {programFolder() + "/.archive.hash", S_IFREG | 0600},
      {programFolder() + "/main.pyc", S_IFREG | 0600},
      {cache, S_IFDIR | 0700},
      {cache + "/console.log", S_IFREG | 0600},
      {QDir(home.documents()).filePath("orvel"), S_IFDIR | 0700},
      {storage, S_IFDIR | 0700}};
  for (const auto& [path, typeAndMode] : expected) {
    const Status status = statusOf(path);
    EXPECT_EQ(status.type | status.mode, typeAndMode) << path.toStdString();
    EXPECT_EQ(status.owner, ::geteuid()) << path.toStdString();
  }
  EXPECT_EQ(readFile(cache + "/console.log"), "0o600\n") << "the callback socket's mode";
}

TEST_F(AppPrivateFilesTest, AnotherUserCannotReachTheUiSocket) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  // The program binds the UI socket under an open umask, then a child of it
  // running as another user tries to connect: the program folder around the
  // socket keeps it out. Exit codes: 0 refused, 1 connected, 2 other error.
  install(
      "import os, socket, sys\n"
      "ui = socket.socket(socket.AF_UNIX)\n"
      "ui.bind(os.environ['ORVEL_SERVER_UDS_PATH'])\n"
      "ui.listen()\n"
      "path = os.path.abspath(os.environ['ORVEL_SERVER_UDS_PATH'])\n"
      "pid = os.fork()\n"
      "if pid == 0:\n"
      "    try:\n"
      "        os.setgid(65534)\n"
      "        os.setuid(65534)\n"
      "        socket.socket(socket.AF_UNIX).connect(path)\n"
      "        os._exit(1)\n"
      "    except PermissionError:\n"
      "        os._exit(0)\n"
      "    except BaseException:\n"
      "        os._exit(2)\n"
      "_, status = os.waitpid(pid, 0)\n"
      "sys.exit(40 + os.waitstatus_to_exitcode(status))\n");
  // Everything up to the launcher's own folders is open to others, as a home
  // folder often is: only the launcher's folders can keep them out.
  ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0755), 0);
  ASSERT_TRUE(QDir().mkpath(home.dataHome()));
  ASSERT_EQ(::chmod(QFile::encodeName(home.dataHome()).constData(), 0755), 0);
  const mode_t saved = ::umask(0);
  const AppRun ended = run();
  ::umask(saved);
  ASSERT_TRUE(ended.finished) << ended.errors.toStdString();
  EXPECT_EQ(ended.exitCode, 40) << "41: another user connected to the UI socket";
}

struct PlantCase {
  const char* name;
  bool needsRoot;
  std::function<void(const QString& programFolder)> tamper;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class PlantedProgramTest : public AppPrivateFilesTest,
                           public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedProgramTest, ThePlantedProgramNeverRuns) {
  if (GetParam().needsRoot && ::geteuid() != 0) {
    GTEST_SKIP() << "needs root to hand files to another user";
  }
  // A compiled program that ends with 66, as another user would plant it.
  install("import sys\nsys.exit(66)\n");
  ASSERT_EQ(run().exitCode, 66);
  const QByteArray planted = readFile(programFolder() + "/main.pyc");
  // The user's program, unpacked by a first start.
  install("import sys\nsys.exit(7)\n");
  ASSERT_EQ(run().exitCode, 7);

  writeFile(programFolder() + "/main.pyc", planted);
  GetParam().tamper(programFolder());
  const AppRun ended = run();
  ASSERT_TRUE(ended.finished);
  EXPECT_EQ(ended.exitCode, 7) << "the planted program ran";
  const Status status = statusOf(programFolder());
  EXPECT_EQ(status.owner, ::geteuid());
  EXPECT_EQ(status.mode, 0700u);
}

void chownTree(const QString& path) {
  ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), 65534, 65534), 0);
  if (QFileInfo(path).isDir()) {
    for (const QString& name :
         QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
      chownTree(QDir(path).filePath(name));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PlantedProgramTest,
    ::testing::Values(PlantCase{"ProgramFolderOfAnotherUser", true, chownTree},
                      PlantCase{"ProgramFolderWritableByOthers", false,
                                [](const QString& folder) {
                                  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777),
                                            0);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
