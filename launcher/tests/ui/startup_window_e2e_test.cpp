// The first window the user sees is the program's: its title and size from
// the first look, never an empty window that then changes; a program that
// sets no size gets the size its window had last time.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

#include "app_ui_test.h"
#include "qt_printers.h"

namespace {

struct Sighting {
  QString title;
  QSize size;
};

class StartupWindowTest : public AppUiTest {
 protected:
  void writeProgram(const QByteArray& source) {
    QFile main(program_.filePath("main.py"));
    ASSERT_TRUE(main.open(QIODevice::WriteOnly | QIODevice::Truncate));
    main.write(source);
  }

  // Every shown window of the App, looked at as often as xdotool allows,
  // until one titled `title` was seen (and a moment after) or the time is up.
  std::vector<Sighting> watchUntilTitled(const QString& title) {
    std::vector<Sighting> seen;
    int afterwards = 5;
    waitUntil(
        [&] {
          const QString windows =
              xdotool({"search", "--onlyvisible", "--pid", QString::number(app_.processId())});
          for (const QString& window : windows.split('\n', Qt::SkipEmptyParts)) {
            seen.push_back({xdotool({"getwindowname", window}), windowSize(window)});
          }
          const bool found = !seen.empty() && seen.back().title == title;
          return found && --afterwards == 0;
        },
        15000);
    return seen;
  }

  QTemporaryDir program_;
};

TEST_F(StartupWindowTest, TheFirstWindowShownHasTheProgramsTitleAndSize) {
  // The program takes a while to start, as a real one importing its
  // libraries does; the launcher's window must not appear meanwhile.
  writeProgram(
      "import time\n"
      "import orvel_ui as ui\n"
      "time.sleep(1.5)\n"
      "def build(page):\n"
      "    page.window(title='Small', width=420, height=300)\n"
      "    page.show(ui.Text('Ready'), title='Small')\n"
      "ui.serve(build)\n");
  startApp(program_.path());
  const std::vector<Sighting> seen = watchUntilTitled("Small");
  ASSERT_FALSE(seen.empty()) << app_.readAll().toStdString();
  for (const Sighting& sighting : seen) {
    EXPECT_EQ(sighting.title, QStringLiteral("Small"));
    EXPECT_EQ(sighting.size, QSize(420, 300)) << sighting.title.toStdString();
  }
}

TEST_F(StartupWindowTest, WithoutASizeOfItsOwnTheWindowKeepsTheLastOne) {
  writeProgram(
      "import orvel_ui as ui\n"
      "def build(page):\n"
      "    page.show(ui.Text('Ready'), title='Resizable')\n"
      "ui.serve(build)\n");
  startApp(program_.path());
  const QString window = windowTitled("Resizable");
  ASSERT_FALSE(window.isEmpty()) << app_.readAll().toStdString();
  xdotool({"windowsize", "--sync", window, "530", "370"});
  QThread::msleep(1000);  // the launcher keeps the size once resizing pauses
  app_.kill();
  app_.waitForFinished();

  startApp(program_.path());
  const std::vector<Sighting> seen = watchUntilTitled("Resizable");
  ASSERT_FALSE(seen.empty()) << app_.readAll().toStdString();
  for (const Sighting& sighting : seen) {
    EXPECT_EQ(sighting.size, QSize(530, 370)) << sighting.title.toStdString();
  }
}

}  // namespace
