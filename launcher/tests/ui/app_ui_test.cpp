/*
 * Drives the built App from outside its process, on an X display of its own. SetUp starts the
 * display and prepares environment_; startApp packs a program and launches App with that
 * environment, so it must come before the window helpers. xdotool and the probe run with the same
 * environment_ and so reach the same display. Because windows and pictures appear with a delay,
 * the title and settled-picture helpers poll with waitUntil.
 */
#include "app_ui_test.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

void AppUiTest::SetUp() {
  if (!XvfbServer::available()) {
    GTEST_SKIP() << "Xvfb is not installed";
  }
  if (QStandardPaths::findExecutable("xdotool").isEmpty()) {
    GTEST_SKIP() << "xdotool is not installed";
  }
  xvfb_ = std::make_unique<XvfbServer>();
  ASSERT_FALSE(xvfb_->display().isEmpty()) << "Xvfb did not start";
  environment_ = QProcessEnvironment::systemEnvironment();  // with the temporary home
  environment_.insert("DISPLAY", xvfb_->display());
  environment_.insert("QT_QPA_PLATFORM", "xcb");
  // Values from the shell that runs the tests must not reach App; a test that wants a scheme
  // inserts it before startApp.
  environment_.remove("ORVEL_HIDE_WINDOW_ON_START");
  environment_.remove("ORVEL_HIDE_APP_ON_START");
  environment_.remove("ORVEL_COLOR_SCHEME");
  QDir().mkpath(kArtefactDir);
}

void AppUiTest::TearDown() {
  if (app_.state() != QProcess::NotRunning) {
    app_.kill();
    app_.waitForFinished();
  }
}

void AppUiTest::startApp(const QString& programFolder, const QStringList& extraModules) {
  ASSERT_TRUE(installed_.packProgram(programFolder,
                                     QStringList{kSourceDir + "/python/orvel_ui"} + extraModules));
  app_.setProcessEnvironment(environment_);
  app_.setProcessChannelMode(QProcess::MergedChannels);
  app_.start(installed_.executable(), {});
  ASSERT_TRUE(app_.waitForStarted());
}

QString AppUiTest::run(const QString& program, const QStringList& arguments) {
  const AppRun result = runProgram(program, arguments, environment_, 10000);
  return result.output;
}

QString AppUiTest::windowTitled(const QString& title) {
  QString id;
  waitUntil([&] {
    // The search takes a regular expression, so the title is escaped and anchored to match as a
    // whole; of several ids, one per line, the first is used.
    id = xdotool(
             {"search", "--onlyvisible", "--name", "^" + QRegularExpression::escape(title) + "$"})
             .section('\n', 0, 0);
    return !id.isEmpty();
  });
  return id;
}

QSize AppUiTest::windowSize(const QString& window) {
  const QString geometry = xdotool({"getwindowgeometry", window});
  const QRegularExpressionMatch size =
      QRegularExpression("Geometry: (\\d+)x(\\d+)").match(geometry);
  return size.hasMatch() ? QSize(size.captured(1).toInt(), size.captured(2).toInt()) : QSize();
}

void AppUiTest::click(const QString& window, QPoint at) {
  xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
           "click", "1"});
}

QImage AppUiTest::screenshot(const QString& name) {
  const QString path = kArtefactDir + "/" + name + ".png";
  // Without this, a failed probe would hand back the picture of an earlier run instead of a null
  // image.
  QFile::remove(path);
  run(probe(), {"screenshot", path});
  return QImage(path);
}

QImage AppUiTest::settledShot(const QString& window, const QString& name) {
  const QString path = kArtefactDir + "/" + name + ".png";
  QImage last;
  QImage shot;
  waitUntil(
      [&] {
        // The first round compares with a null image, so settling takes at least two rounds. After
        // 3 seconds the latest picture is returned even if it was still changing.
        last = shot;
        QFile::remove(path);
        run(probe(), {"screenshot", path, window});
        shot = QImage(path);
        return !shot.isNull() && shot == last;
      },
      3000);
  return shot;
}

QString AppUiTest::storedFile(const QString& name) const {
  QFile file(home_.documents() + "/orvel/ruvio_manager/" + name);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
