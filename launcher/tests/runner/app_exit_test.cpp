// The built App runs a packed program to its end: the process ends with the
// program's exit code, except for code 100.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "files.h"
#include "launched_app.h"
#include "qt_printers.h"
#include "temporary_home.h"

namespace {

// The offscreen platform lets the App start without a display. The two hide variables are removed
// so that a value set in the developer's own shell cannot change how the tested launcher starts.
QProcessEnvironment appEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.remove("ORVEL_HIDE_WINDOW_ON_START");
  env.remove("ORVEL_HIDE_APP_ON_START");
  return env;
}

// Holds one packed App and the folders it works in. Members are destroyed in reverse order, so the
// temporary home outlasts both the App and the program source.
class AppExitTest : public ::testing::Test {
 protected:
  // Overwrites main.py and packs again, so a test may call this more than once to give the same
  // App a new program version.
  void install(const QByteArray& mainSource) {
    writeFile(program.filePath("main.py"), mainSource);
    ASSERT_TRUE(app.packProgram(program.path()));
  }

  // The socket files left in the unpacked program folder.
  QStringList socketFiles() const {
    // Qt counts sockets as system files, so QDir::System is needed here; QDir::Files would not
    // list them. The folder is looked up on each call because a newly packed version may be
    // unpacked elsewhere.
    return QDir(unpackedProgramFolder(QDir(home.dataHome()).filePath("ruvio_manager/orvel")))
        .entryList({"*.sock"}, QDir::System);
  }

  TemporaryHome home;
  QTemporaryDir program;
  InstalledApp app;
};

// The status is what the operating system reports, so it lies between 0 and 255 even where the
// program passes a larger or negative code.
struct ExitCase {
  const char* name;
  const char* source;
  int status;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class AppExitStatusTest : public AppExitTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(AppExitStatusTest, TheProcessEndsWithTheProgramsCode) {
  install(GetParam().source);
  const AppRun run = runProgram(app.executable(), {}, appEnvironment());
  ASSERT_TRUE(run.finished) << run.errors.toStdString();
  EXPECT_EQ(run.exitCode, GetParam().status) << run.errors.toStdString();
  EXPECT_EQ(run.output, QString()) << "nothing is logged without --debug";
  EXPECT_EQ(run.errors, QString()) << "nothing reaches standard error";
  EXPECT_EQ(socketFiles(), QStringList()) << "the socket files are removed";
}

// Codes keep only their low eight bits: 300 - 256 gives 44, and -1 gives 255. Text gives 0 here,
// where plain Python would end with 1. In the two thread cases the main thread sleeps for 30
// seconds, so codes 5 and 8 show that an exit in a thread ends the whole process; plain Python
// would end just that thread.
INSTANTIATE_TEST_SUITE_P(
    Programs, AppExitStatusTest,
    ::testing::Values(ExitCase{"ReturnsNormally", "x = 1\n", 0},
                      ExitCase{"ExitsWith3", "import sys\nsys.exit(3)\n", 3},
                      ExitCase{"ExitsWith300", "import sys\nsys.exit(300)\n", 44},
                      ExitCase{"ExitsWithText", "import sys\nsys.exit('stop')\n", 0},
                      ExitCase{"ExitsWithMinusOne", "import sys\nsys.exit(-1)\n", 255},
                      ExitCase{"ExitsThenGoesOn", "import sys\nsys.exit(6)\nsys.exit(7)\nx = 1\n",
                               6},
                      ExitCase{"RaisesSystemExit", "raise SystemExit(3)\n", 3},
                      ExitCase{"RaisesSystemExitWithText", "raise SystemExit('stop')\n", 0},
                      ExitCase{"CallsExit", "exit(4)\n", 4}, ExitCase{"CallsQuit", "quit()\n", 0},
                      ExitCase{"ExitsInAThread",
                               "import sys, threading, time\n"
                               "threading.Thread(target=sys.exit, args=(5,)).start()\n"
                               "time.sleep(30)\n",
                               5},
                      ExitCase{"RaisesSystemExitInAThread",
                               "import threading, time\n"
                               "threading.Thread(target=exit, args=(8,)).start()\n"
                               "time.sleep(30)\n",
                               8},
                      ExitCase{"ServesTheUiSocket",
                               "import os, socket, sys\n"
                               "server = socket.socket(socket.AF_UNIX)\n"
                               "server.bind(os.environ['ORVEL_SERVER_UDS_PATH'])\n"
                               "server.listen()\n"
                               "sys.exit(9)\n",
                               9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppExitTest, DebugRunLogsTheCallbackSocket) {
  install("import sys\nsys.exit(5)\n");
  const AppRun run = runProgram(app.executable(), {"--debug"}, appEnvironment());
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 5);
  const QStringList lines = run.output.split('\n');
  // The socket name carries a number that differs between runs, so the line is matched by pattern.
  // indexOf gives -1 when nothing matches, which the next assertion catches before the value is
  // used as a starting position.
  const qsizetype listening = lines.indexOf(
      QRegularExpression("^Python output Socket Server is listening on stdout_\\d+\\.sock$"));
  ASSERT_GE(listening, 0) << run.output.toStdString();
  // Qt's own messages may come in between.
  EXPECT_GT(lines.indexOf("Connection from: :0", listening), listening) << run.output.toStdString();
}

TEST_F(AppExitTest, DebugRunShowsTheProgramsOutputLive) {
  // With --debug the program's output and tracebacks also reach the
  // launcher's standard output as they happen; the console log keeps them.
  install(
      "import sys, time\n"
      "print('working on it')\n"
      "time.sleep(30)\n");
  QProcess process;
  process.setProcessEnvironment(appEnvironment());
  process.start(app.executable(), {"--debug"});
  ASSERT_TRUE(process.waitForStarted());
  QByteArray seen;
  // The program sleeps for 30 seconds after printing, so a line seen within 8 seconds cannot come
  // from a flush at exit. Reading drains the pipe and output may arrive in pieces, so the chunks
  // are gathered before the search.
  EXPECT_TRUE(waitUntil(
      [&] {
        process.waitForReadyRead(50);
        seen += process.readAllStandardOutput();
        return seen.contains("working on it\n");
      },
      8000))
      << seen.toStdString();
  process.kill();
  process.waitForFinished();

  install(
      "import sys, traceback\n"
      "try:\n"
      "    raise ValueError('visible at once')\n"
      "except ValueError:\n"
      "    traceback.print_exc()\n"
      "sys.exit(3)\n");
  // The same program runs twice, with and without --debug. Both runs must end with 3, so the empty
  // output of the second comes from the missing option and not from a program that failed to run.
  const AppRun failing = runProgram(app.executable(), {"--debug"}, appEnvironment());
  EXPECT_EQ(failing.exitCode, 3);
  EXPECT_TRUE(failing.output.contains("ValueError: visible at once"))
      << failing.output.toStdString();
  const AppRun quiet = runProgram(app.executable(), {}, appEnvironment());
  EXPECT_EQ(quiet.exitCode, 3);
  EXPECT_EQ(quiet.output, QString()) << "without --debug nothing is printed";
}

TEST_F(AppExitTest, Code100StopsTheProgramAndKeepsTheLauncherRunning) {
  // sys.exit stops the program where it is called, code 100 included; the
  // launcher stays to show the console log.
  install(
      "import sys\n"
      "open('before-exit', 'w').close()\n"
      "try:\n"
      "    sys.exit(100)\n"
      "    open('after-exit', 'w').close()\n"
      "finally:\n"
      "    print('unwinding may still print')\n"
      "open('after-exit', 'w').close()\n");
  QProcess process;
  process.setProcessEnvironment(appEnvironment());
  process.start(app.executable(), {});
  ASSERT_TRUE(process.waitForStarted());
  // Resolved anew on each poll, because the program is unpacked only after the launcher has
  // started.
  const auto programFolder = [&] {
    return QDir(unpackedProgramFolder(QDir(home.dataHome()).filePath("ruvio_manager/orvel")));
  };
  ASSERT_TRUE(waitUntil([&] { return programFolder().exists("before-exit"); }, 8000));
  // Here a false result is the success: the launcher is still alive after a full second. That
  // second also gives the program time to go on wrongly, so after-exit is looked for only
  // afterwards.
  EXPECT_FALSE(process.waitForFinished(1000)) << "the launcher ended on code 100";
  EXPECT_FALSE(programFolder().exists("after-exit")) << "the program went on after sys.exit";
  process.kill();
  process.waitForFinished();
  EXPECT_EQ(process.readAllStandardError(), QByteArray()) << "nothing reaches standard error";
}

// The two runs are kept in step by marker files in the storage folder, which lies outside the
// unpacked program. The first version writes first-started, the second is packed and runs to its
// end, then go-on lets the first check its folder and end with 0, or 5 if something is gone.
TEST_F(AppExitTest, ANewVersionStartedMeanwhileLeavesTheRunningProgramItsFolder) {
  // The first version waits, then checks that its folder is still whole;
  // meanwhile a newly packed version starts and ends.
  install(
      "import os, sys, time\n"
      "storage = os.environ['ORVEL_APP_STORAGE_DATA']\n"
      "open(os.path.join(storage, 'first-started'), 'w').close()\n"
      "while not os.path.exists(os.path.join(storage, 'go-on')):\n"
      "    time.sleep(0.02)\n"
      "sys.exit(0 if os.path.isfile('main.pyc') and os.path.isdir(os.getcwd()) else 5)\n");
  const QString storage = QDir(home.documents()).filePath("orvel/ruvio_manager");
  QProcess first;
  first.setProcessEnvironment(appEnvironment());
  first.start(app.executable(), {});
  ASSERT_TRUE(first.waitForStarted());
  // Packing must wait for this marker: it proves that the first version is already running from
  // its own folder when the new one arrives.
  ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(storage + "/first-started"); }, 8000));

  install("import sys\nsys.exit(7)\n");
  const AppRun second = runProgram(app.executable(), {}, appEnvironment());
  ASSERT_TRUE(second.finished);
  // Code 7 proves that the new version really ran, and not the first one again.
  EXPECT_EQ(second.exitCode, 7);

  writeFile(storage + "/go-on", "");
  ASSERT_TRUE(first.waitForFinished(8000));
  EXPECT_EQ(first.exitCode(), 0) << "the first version's folder was taken from under it";
}

TEST_F(AppExitTest, SocketFilesGoWithATerminatedLauncher) {
  // Terminated while the program serves: the launcher dies of the signal,
  // as before, but takes its socket files with it.
  install(
      "import os, socket, time\n"
      "server = socket.socket(socket.AF_UNIX)\n"
      "server.bind(os.environ['ORVEL_SERVER_UDS_PATH'])\n"
      "server.listen()\n"
      "time.sleep(30)\n");
  QProcess process;
  process.setProcessEnvironment(appEnvironment());
  process.start(app.executable(), {});
  ASSERT_TRUE(process.waitForStarted());
  // One socket is the launcher's callback socket, the other is the UI socket bound by the program.
  // Waiting for both makes sure that the signal arrives while there are two files to remove.
  ASSERT_TRUE(waitUntil([&] { return socketFiles().size() == 2; }, 8000))
      << socketFiles().join(' ').toStdString();
  process.terminate();
  ASSERT_TRUE(process.waitForFinished(5000));
  // QProcess reports death by a signal as CrashExit, so this tells it apart from a launcher that
  // caught the signal and returned normally.
  EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
  EXPECT_EQ(socketFiles(), QStringList());
}

TEST_F(AppExitTest, SocketFilesLeftByOsExitAreSweptOnTheNextStart) {
  // os._exit ends the process before anything can clean up; the next
  // start of the same program removes what that run left.
  install(
      "import os, socket\n"
      "server = socket.socket(socket.AF_UNIX)\n"
      "server.bind(os.environ['ORVEL_SERVER_UDS_PATH'])\n"
      "os._exit(3)\n");
  const AppRun first = runProgram(app.executable(), {}, appEnvironment());
  ASSERT_TRUE(first.finished);
  EXPECT_EQ(first.exitCode, 3);
  const QStringList leftByFirst = socketFiles();
  // Guards the rest of the test: unless the first run leaves both its callback and its UI socket,
  // there is nothing for the next start to sweep.
  ASSERT_EQ(leftByFirst.size(), 2) << leftByFirst.join(' ').toStdString();
  const AppRun second = runProgram(app.executable(), {}, appEnvironment());
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.exitCode, 3);
  const QStringList left = socketFiles();
  EXPECT_EQ(left.size(), 2) << "only the last run's files may be left: "
                            << left.join(' ').toStdString();
  // The second run also ends through os._exit and leaves a pair of its own, so the count alone
  // cannot tell old files from new. Comparing names shows that the first pair is gone.
  for (const QString& name : leftByFirst) {
    EXPECT_FALSE(left.contains(name)) << name.toStdString();
  }
}

}  // namespace
