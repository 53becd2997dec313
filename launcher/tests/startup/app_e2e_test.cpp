// The built App, started for real under Xvfb.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include "files.h"
#include "launched_app.h"
#include "qt_printers.h"
#include "temporary_home.h"
#include "x11_close.h"

namespace {

class AppUnderXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::available()) {
      GTEST_SKIP() << "Xvfb is not installed";
    }
    xvfb = std::make_unique<XvfbServer>();
    ASSERT_FALSE(xvfb->display().isEmpty()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (app.state() != QProcess::NotRunning) {
      app.kill();
      app.waitForFinished();
    }
  }

  void start(const QString& executable, const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", xvfb->display());
    env.remove("ORVEL_HIDE_WINDOW_ON_START");
    env.remove("ORVEL_HIDE_APP_ON_START");
    app.setProcessEnvironment(env);
    app.start(executable, arguments);
    ASSERT_TRUE(app.waitForStarted());
  }

  // Packs a program with this main.py beside a copy of App and starts it
  // in normal mode with logging.
  void startProgram(const QByteArray& mainSource) {
    writeFile(program.filePath("main.py"), mainSource);
    ASSERT_TRUE(installed.packProgram(program.path()));
    start(installed.executable(), {"--debug"});
  }

  // Waits for the App's window to be on screen, asks it once to close, as a
  // user's click on the frame's close button does, and waits for the App to
  // end: a window never shown, or a close left unanswered, fails the test.
  void closeTheWindowOnceShown() {
    ASSERT_TRUE(waitUntil([&] { return closeWindowsOf(app.processId(), xvfb->display()) > 0; }))
        << "the window never appeared\n"
        << output().toStdString();
    ASSERT_TRUE(app.waitForFinished(5000)) << "the close was not answered\n"
                                           << output().toStdString();
  }

  QString output() {
    app.waitForReadyRead(50);
    seen += QString::fromLocal8Bit(app.readAllStandardOutput());
    return seen;
  }

  TemporaryHome home;
  std::unique_ptr<XvfbServer> xvfb;
  QTemporaryDir program;
  InstalledApp installed;
  QProcess app;
  QString seen;
};

TEST_F(AppUnderXvfbTest, DeveloperModeWritesThePidFileAndKeepsRunning) {
  QTemporaryDir temp;
  const QString pidFile = temp.filePath("app.pid");
  start(builtApp(), {"--debug", "page.sock", pidFile});
  ASSERT_TRUE(waitUntil([&] { return QFile(pidFile).size() > 0; })) << output().toStdString();
  QFile written(pidFile);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), QByteArray::number(app.processId()));
  ASSERT_TRUE(waitUntil([&] { return output().contains("}\n"); }));
  EXPECT_EQ(output(),
            "hideWindowOnStart: null\nhideAppOnStart: null\n"
            "Orvel app is running in Developer mode\n"
            "Args contain a path to PID file: " +
                pidFile + "}\n");
  EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(AppUnderXvfbTest, NormalModeUnpacksTheShippedProgram) {
  startProgram("import time\ntime.sleep(30)\n");
  ASSERT_TRUE(waitUntil([&] {
    return output().contains("Finished unpacking application archive in ");
  })) << output().toStdString();
  const QString folder =
      unpackedProgramFolder(QDir(home.dataHome()).filePath("ruvio_manager/orvel"));
  EXPECT_TRUE(
      output().startsWith("hideWindowOnStart: null\nhideAppOnStart: null\n"
                          "Start unpacking archive: app/app.zip\n"));
  EXPECT_TRUE(QFileInfo(folder + "/main.pyc").isFile());
  EXPECT_FALSE(QFileInfo::exists(folder + "/main.py")) << "the program ships without its source";
  // Made after the unpack, on the launcher's UI thread.
  EXPECT_TRUE(waitUntil(
      [&] { return QFileInfo(QDir(home.documents()).filePath("orvel/ruvio_manager")).isDir(); }));
}

TEST_F(AppUnderXvfbTest, ClosingTheWindowEndsTheAppWhileTheProgramRuns) {
  startProgram(
      "import os, socket, time\n"
      "server = socket.socket(socket.AF_UNIX)\n"
      "server.bind(os.environ['ORVEL_SERVER_UDS_PATH'])\n"
      "server.listen()\n"
      "while True:\n"
      "    time.sleep(0.01)\n");
  const auto socketFiles = [&] {
    return QDir(unpackedProgramFolder(QDir(home.dataHome()).filePath("ruvio_manager/orvel")))
        .entryList({"*.sock"}, QDir::System);
  };
  ASSERT_TRUE(waitUntil([&] { return output().contains("Connection from: "); }))
      << output().toStdString();
  ASSERT_TRUE(waitUntil([&] { return socketFiles().size() == 2; }))
      << socketFiles().join(' ').toStdString();
  ASSERT_NO_FATAL_FAILURE(closeTheWindowOnceShown());
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  // The program listened but never served a page: a start that failed.
  EXPECT_EQ(app.exitCode(), 1);
  EXPECT_EQ(socketFiles(), QStringList()) << "the callback and UI socket files are removed";
}

// Closing the window on an error screen ends with a failure status: the
// program's own 100 after it reported failure, 1 when it could not start.
TEST_F(AppUnderXvfbTest, ClosingAnErrorScreenEndsWithAFailureStatus) {
  startProgram("import no_such_module\n");
  ASSERT_TRUE(waitUntil([&] {
    return output().contains("Showing the error screen \"Error running app\"");
  })) << output().toStdString();
  ASSERT_NO_FATAL_FAILURE(closeTheWindowOnceShown());
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 100);
}

}  // namespace
