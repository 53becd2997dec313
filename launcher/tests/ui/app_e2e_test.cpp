// The built App under Xvfb with a packed program: the example's page comes
// up and answers the mouse and keyboard; a program that ends with code 100
// leaves its console log on the error screen. Screenshots are kept as test
// artefacts.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "launched_app.h"
#include "temporary_home.h"

namespace {

const QString kSourceDir = QStringLiteral(UI_E2E_SOURCE_DIR);
const QString kArtefactDir = QStringLiteral(UI_E2E_ARTEFACT_DIR);

class AppUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!XvfbServer::available()) GTEST_SKIP() << "Xvfb is not installed";
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    xvfb_ = std::make_unique<XvfbServer>();
    ASSERT_FALSE(xvfb_->display().isEmpty()) << "Xvfb did not start";
    environment_ = QProcessEnvironment::systemEnvironment();  // with the temporary home
    environment_.insert("DISPLAY", xvfb_->display());
    environment_.insert("QT_QPA_PLATFORM", "xcb");
    environment_.remove("ORVEL_HIDE_WINDOW_ON_START");
    environment_.remove("ORVEL_HIDE_APP_ON_START");
    QDir().mkpath(kArtefactDir);
  }

  void TearDown() override {
    if (app_.state() != QProcess::NotRunning) {
      app_.kill();
      app_.waitForFinished();
    }
  }

  void startApp(const QString& programFolder) {
    ASSERT_TRUE(installed_.packProgram(programFolder, {kSourceDir + "/python/orvel_ui"}));
    app_.setProcessEnvironment(environment_);
    app_.setProcessChannelMode(QProcess::MergedChannels);
    app_.start(installed_.executable(), {});
    ASSERT_TRUE(app_.waitForStarted());
  }

  // Runs a helper on the test display; its standard output.
  QString run(const QString& program, const QStringList& arguments) {
    const AppRun result = runProgram(program, arguments, environment_, 10000);
    return result.output;
  }
  QString xdotool(const QStringList& arguments) { return run("xdotool", arguments).trimmed(); }

  // The id of the launcher's window, once it carries this title.
  QString windowTitled(const QString& title) {
    QString id;
    waitUntil([&] {
      id = xdotool({"search", "--name", "^" + QRegularExpression::escape(title) + "$"}).section('\n', 0, 0);
      return !id.isEmpty();
    });
    return id;
  }

  QSize windowSize(const QString& window) {
    const QString geometry = xdotool({"getwindowgeometry", window});
    const QRegularExpressionMatch size = QRegularExpression("Geometry: (\\d+)x(\\d+)").match(geometry);
    return size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
  }

  void click(const QString& window, QPoint at) {
    xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"});
  }

  QImage screenshot(const QString& name) {
    const QString path = kArtefactDir + "/" + name + ".png";
    QFile::remove(path);
    run(probe(), {"screenshot", path});
    return QImage(path);
  }
  static QString probe() { return QStringLiteral(UI_E2E_PROBE_PATH); }

  QString storedTodos() const {
    QFile file(home_.documents() + "/orvel/ruvio_manager/todos.json");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  TemporaryHome home_;
  InstalledApp installed_;
  std::unique_ptr<XvfbServer> xvfb_;
  QProcessEnvironment environment_;
  QProcess app_;
};

TEST_F(AppUiTest, TheExampleShowsItsPageAndAnswersTheUser) {
  startApp(kSourceDir + "/examples/todo");
  // The page's title reaches the window once the example's page is shown.
  const QString window = windowTitled("To-do");
  ASSERT_FALSE(window.isEmpty()) << app_.readAll().toStdString();
  const QSize size = windowSize(window);
  ASSERT_TRUE(size.isValid());
  xdotool({"windowfocus", "--sync", window});
  QThread::msleep(300);  // the text field takes the focus once shown
  const QImage before = screenshot("todo-before");

  // Type a task into the focused field, then click "Add" (at the right end
  // of the entry row, inside the page's 12-pixel margin).
  xdotool({"type", "--delay", "20", "Buy milk"});
  click(window, QPoint(size.width() - 12 - 30, 12 + 32 + 12 + 14));
  ASSERT_TRUE(waitUntil([&] { return storedTodos().contains("Buy milk"); })) << storedTodos().toStdString();
  QThread::msleep(300);
  const QImage after = screenshot("todo-after");
  ASSERT_FALSE(before.isNull());
  EXPECT_EQ(before.size(), after.size());
  EXPECT_NE(before, after);

  // "Quit", bottom right: the program calls sys.exit(0) and the launcher
  // ends with that code.
  click(window, QPoint(size.width() - 12 - 30, size.height() - 12 - 12));
  ASSERT_TRUE(app_.waitForFinished(10000));
  EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_.exitCode(), 0);
}

TEST_F(AppUiTest, CodeOneHundredShowsTheConsoleLog) {
  QTemporaryDir program;
  QFile main(program.filePath("main.py"));
  ASSERT_TRUE(main.open(QIODevice::WriteOnly));
  main.write("print('checking the settings')\nraise ValueError('the settings file is damaged')\n");
  main.close();
  startApp(program.path());

  // The launcher stays up on the error screen; its "Copy" button (top right)
  // hands over the console log the screen shows.
  ASSERT_FALSE(app_.waitForFinished(3000)) << app_.readAll().toStdString();
  QString window;
  waitUntil([&] {
    window = xdotool({"search", "--onlyvisible", "--pid", QString::number(app_.processId())}).section('\n', 0, 0);
    return !window.isEmpty();
  });
  ASSERT_FALSE(window.isEmpty());
  const QSize size = windowSize(window);
  click(window, QPoint(size.width() - 8 - 25, 8 + 12));
  QString copied;
  waitUntil([&] {
    copied = run(probe(), {"clipboard"});
    return copied.contains("ValueError");
  });
  EXPECT_TRUE(copied.contains("checking the settings")) << copied.toStdString();
  EXPECT_TRUE(copied.contains("ValueError: the settings file is damaged")) << copied.toStdString();
  EXPECT_TRUE(copied.contains("Traceback")) << copied.toStdString();
  EXPECT_FALSE(screenshot("error-running-app").isNull());
  EXPECT_EQ(app_.state(), QProcess::Running);
}

}  // namespace
