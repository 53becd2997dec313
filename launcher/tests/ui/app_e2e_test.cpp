// The built App under Xvfb with a packed program: the example's page comes
// up and answers the mouse and keyboard; a program that ends with code 100
// leaves its console log on the error screen. Screenshots are kept as test
// artefacts.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_ui_test.h"

namespace {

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
  ASSERT_TRUE(waitUntil([&] { return storedFile("todos.json").contains("Buy milk"); }))
      << storedFile("todos.json").toStdString();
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
    window = xdotool({"search", "--onlyvisible", "--pid", QString::number(app_.processId())})
                 .section('\n', 0, 0);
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

// A mono 16-bit WAV file holding a chord of these frequencies.
void writeChord(const QString& path, std::initializer_list<double> frequencies, double gain) {
  constexpr int kRate = 44100;
  constexpr int kFrames = kRate * 4;
  QByteArray samples;
  for (int i = 0; i < kFrames; ++i) {
    double value = 0;
    for (double frequency : frequencies) {
      value += std::sin(2 * M_PI * frequency * i / kRate);
    }
    const auto sample = static_cast<qint16>(value / frequencies.size() * gain * 32767);
    samples.append(reinterpret_cast<const char*>(&sample), 2);
  }
  QByteArray header("RIFF");
  auto put32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
  put32(36 + samples.size());
  header.append("WAVEfmt ");
  put32(16), put16(1), put16(1), put32(kRate), put32(kRate * 2), put16(2), put16(16);
  header.append("data");
  put32(samples.size());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(header + samples);
}

// The music-library example, packed with the library and its Python package,
// in the light and the dark colour scheme: the user chooses a folder through
// the dialog, the analysis fills the table, and the results agree with the
// library's own command-line tool; a later analysis is held under way. Each
// stage is kept as screenshots of the window at 1280x800, the whole test
// display, and at 800x600.
class MusicLibraryTest : public AppUiTest, public ::testing::WithParamInterface<const char*> {
 protected:
  static constexpr QSize kLargeSize{1280, 800};
  static constexpr QSize kSmallSize{800, 600};

  bool resizeTo(const QString& window, QSize size) {
    xdotool({"windowsize", window, QString::number(size.width()), QString::number(size.height())});
    return waitUntil([&] { return windowSize(window) == size; });
  }

  // Screenshots of a stage at the large size, then at the small one; the
  // window goes back to the large size. The first one is returned.
  QImage stageShots(const QString& window, const QString& stage) {
    const QString prefix = QStringLiteral("music-library-%1-%2-").arg(GetParam(), stage);
    const QImage shot = settledShot(window, prefix + "1280x800");
    EXPECT_EQ(shot.size(), kLargeSize);
    EXPECT_TRUE(resizeTo(window, kSmallSize));
    EXPECT_EQ(settledShot(window, prefix + "800x600").size(), kSmallSize);
    EXPECT_TRUE(resizeTo(window, kLargeSize));
    // Back at the large size, the window shows the stage as before once
    // laid out again.
    EXPECT_TRUE(waitUntil([&] { return settledShot(window, prefix + "again") == shot; }, 5000));
    QFile::remove(kArtefactDir + "/" + prefix + "again.png");
    return shot;
  }
};

INSTANTIATE_TEST_SUITE_P(ColorSchemes, MusicLibraryTest, ::testing::Values("light", "dark"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(MusicLibraryTest, AnalysesAFolder) {
  if (QStandardPaths::findExecutable("lame").isEmpty()) {
    GTEST_SKIP() << "lame is not installed";
  }
  QTemporaryDir music;
  writeChord(music.filePath("c-major.wav"), {261.63, 329.63, 392.0}, 0.5);
  writeChord(music.filePath("a-minor.wav"), {220.0, 261.63, 329.63}, 0.3);
  writeChord(music.filePath("g-major.wav"), {196.0, 246.94, 293.66}, 0.7);
  const QStringList encode{"--quiet", music.filePath("g-major.wav"), music.filePath("g-major.mp3")};
  ASSERT_EQ(runProgram("lame", encode, environment_, 30000).exitCode, 0);
  QFile::remove(music.filePath("g-major.wav"));
  QFile broken(music.filePath("broken.wav"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a wave file");
  broken.close();

  // The program as the build stages it: the libraries beside main.py and the
  // tonalyx tool in bin/. The tool that writes the tags is that one: none is
  // named, and none is on the PATH or the library path.
  environment_.remove("TONALYX_TOOL");
  environment_.remove("LD_LIBRARY_PATH");
  QStringList path = environment_.value("PATH").split(':', Qt::SkipEmptyParts);
  path.removeIf([](const QString& folder) { return QFileInfo(folder + "/tonalyx").exists(); });
  environment_.insert("PATH", path.join(':'));
  environment_.insert("ORVEL_COLOR_SCHEME", GetParam());
  // While this file exists, the program's analysis waits: an analysis can
  // then be shown under way.
  QTemporaryDir holdFolder;
  const QString hold = holdFolder.filePath("hold");
  environment_.insert("MUSIC_LIBRARY_HOLD_FILE", hold);
  startApp(QStringLiteral(UI_E2E_MUSIC_LIBRARY_STAGE),
           {kSourceDir + "/python/tonalyx/src/tonalyx"});

  const QString window = windowTitled("Music library");
  ASSERT_FALSE(window.isEmpty()) << app_.readAll().toStdString();
  // The whole display: the window moves to its corner, so that all of it
  // is on screen.
  xdotool({"windowmove", "--sync", window, "0", "0"});
  ASSERT_TRUE(resizeTo(window, kLargeSize));
  const QSize size = kLargeSize;
  xdotool({"windowfocus", "--sync", window});
  const QImage empty = stageShots(window, "empty");
  ASSERT_FALSE(empty.isNull());
  // The scheme reached the window: its background is dark only in dark.
  const bool darkWindow =
      QColor(empty.pixel(empty.width() / 2, empty.height() - 4)).lightness() < 128;
  EXPECT_EQ(darkWindow, std::string(GetParam()) == "dark");

  // Ctrl+O opens the folder dialog; its name field takes the folder.
  xdotool({"windowfocus", "--sync", window});
  xdotool({"key", "ctrl+o"});
  const QString dialog = windowTitled("Choose a music folder");
  ASSERT_FALSE(dialog.isEmpty());
  xdotool({"windowfocus", "--sync", dialog});
  settledShot(dialog, QStringLiteral("music-library-%1-dialog").arg(GetParam()));
  xdotool({"type", "--delay", "10", music.path()});
  xdotool({"key", "Return"});

  const QString stored = home_.documents() + "/orvel/ruvio_manager/library.json";
  QJsonObject tracks;
  ASSERT_TRUE(waitUntil(
      [&] {
        QFile file(stored);
        if (!file.open(QIODevice::ReadOnly)) {
          return false;
        }
        tracks = QJsonDocument::fromJson(file.readAll()).object().value("tracks").toObject();
        return tracks.size() == 4;
      },
      30000))
      << "tracks stored: " << tracks.size() << "\n"
      << app_.readAll().toStdString();

  // The stored results, which the table shows, agree with the tool's.
  const AppRun reference = runProgram(QStringLiteral(UI_E2E_TONALYX_TOOL),
                                      {"analyze", "--json", music.path()}, environment_, 60000);
  // The tool writes one JSON object per file and line.
  QJsonArray expected;
  for (const QString& line : reference.output.split('\n', Qt::SkipEmptyParts)) {
    expected.append(QJsonDocument::fromJson(line.toUtf8()).object());
  }
  ASSERT_EQ(expected.size(), 4) << reference.output.toStdString() << reference.errors.toStdString();
  for (const QJsonValue& value : expected) {
    const QJsonObject tool = value.toObject();
    const QJsonObject shown =
        tracks.value(tool.value("file").toString()).toObject().value("result").toObject();
    SCOPED_TRACE(tool.value("file").toString().toStdString());
    if (tool.contains("error")) {
      EXPECT_TRUE(shown.contains("error"));
      continue;
    }
    EXPECT_EQ(shown.value("camelot").toString(), tool.value("camelot").toString());
    EXPECT_EQ(shown.value("key").toString(), tool.value("key").toString());
    EXPECT_NEAR(shown.value("loudness_lufs").toDouble(), tool.value("loudness_lufs").toDouble(),
                0.01);
  }

  // Sort by loudness (its header), search, then select the first row and
  // show the tracks in matching keys.
  const QImage analysed = stageShots(window, "analysed");
  // The loudness header: the middle of the third column from the right
  // (84 px Peak and 64 px Tags after it, 72 px wide), below the menu bar and
  // the row of buttons.
  click(window, QPoint(size.width() - 12 - 1 - 64 - 84 - 36, 76));
  const QImage sorted =
      settledShot(window, QStringLiteral("music-library-%1-sorted").arg(GetParam()));
  EXPECT_NE(sorted, analysed);
  // Ctrl+F goes to the search box; two of the four names say "major".
  xdotool({"key", "ctrl+f"});
  xdotool({"type", "--delay", "10", "major"});
  const QImage searched = stageShots(window, "searched");
  EXPECT_NE(searched, sorted);
  // Escape in the search box clears it: all four tracks again.
  xdotool({"key", "ctrl+f"});
  xdotool({"key", "Escape"});
  // The third row, empty while searching, shows a track again.
  const QRect thirdRow(14, 140, 300, 18);
  EXPECT_TRUE(waitUntil([&] {
    return settledShot(window, "music-library-cleared").copy(thirdRow) != searched.copy(thirdRow);
  }));
  QFile::remove(kArtefactDir + "/music-library-cleared.png");
  click(window, QPoint(150, 102));  // the first row
  // "Show matching keys", left of the player, voice-note and playlist buttons.
  click(window, QPoint(size.width() - 440, size.height() - 66));
  const QImage filtered = stageShots(window, "filtered");
  EXPECT_NE(filtered, sorted);

  // A new track, analysed again (F5) while the analysis is held: progress
  // and Cancel in the status row, below the table of the tracks so far.
  click(window, QPoint(size.width() - 440, size.height() - 66));  // "Show all tracks"
  ASSERT_TRUE(QFile(hold).open(QIODevice::WriteOnly));
  writeChord(music.filePath("e-minor.wav"), {164.81, 196.0, 246.94}, 0.4);
  xdotool({"key", "F5"});
  const QImage analysing = stageShots(window, "analysing");
  EXPECT_NE(analysing, filtered);
  QFile::remove(hold);
  EXPECT_TRUE(waitUntil(
      [&] {
        QFile file(stored);
        return file.open(QIODevice::ReadOnly) &&
               QJsonDocument::fromJson(file.readAll()).object().value("tracks").toObject().size() ==
                   5;
      },
      30000));

  // Ctrl+T writes the tags with the tool unpacked with the program, which
  // finds its libraries there too: the tracks, the chosen one's album,
  // are tagged once the confirmation is accepted.
  const QStringList unpacked =
      QDir(home_.dataHome() + "/ruvio_manager/orvel").entryList({"app-*"}, QDir::Dirs);
  ASSERT_EQ(unpacked.size(), 1);
  const QString program = home_.dataHome() + "/ruvio_manager/orvel/" + unpacked[0];
  QProcessEnvironment trace = environment_;
  trace.insert("LD_TRACE_LOADED_OBJECTS", "1");
  const QString loaded = runProgram(program + "/bin/tonalyx", {}, trace).output;
  for (const char* library : {"libtonalyx.so.0", "libtonalyx-analysis.so.1"}) {
    EXPECT_TRUE(loaded.contains(QStringLiteral("%1 => %2/bin/../%1").arg(library, program)))
        << loaded.toStdString();
  }
  xdotool({"windowfocus", "--sync", window});
  xdotool({"key", "ctrl+t"});
  const QString confirmation = windowTitled("Write tags");
  ASSERT_FALSE(confirmation.isEmpty());
  xdotool({"windowfocus", "--sync", confirmation});
  xdotool({"key", "Return"});
  QJsonObject tagged;
  EXPECT_TRUE(waitUntil(
      [&] {
        QFile file(stored);
        tagged = file.open(QIODevice::ReadOnly)
                     ? QJsonDocument::fromJson(file.readAll()).object().value("tracks").toObject()
                     : QJsonObject();
        return std::all_of(tagged.begin(), tagged.end(), [](const QJsonValue& track) {
          return track.toObject().value("result").toObject().contains("tag_status");
        });
      },
      30000))
      << QJsonDocument(tagged).toJson().toStdString() << app_.readAll().toStdString();
  for (auto track = tagged.begin(); track != tagged.end(); ++track) {
    const QJsonObject result = track.value().toObject().value("result").toObject();
    EXPECT_EQ(result.value("tag_status").toString(), result.contains("error") ? "failed" : "tagged")
        << track.key().toStdString();
  }
  QFile mp3(music.filePath("g-major.mp3"));
  ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
  EXPECT_TRUE(mp3.readAll().contains("REPLAYGAIN_TRACK_GAIN"));
  // The summary says what was done; Return closes it.
  const QString summary = windowTitled("Write tags");
  ASSERT_FALSE(summary.isEmpty());
  settledShot(summary, QStringLiteral("music-library-%1-tagged").arg(GetParam()));
  xdotool({"windowfocus", "--sync", summary});
  xdotool({"key", "Return"});
  EXPECT_TRUE(waitUntil([&] {
    return xdotool({"search", "--onlyvisible", "--name", "^Write tags$"}).isEmpty();
  }));
  xdotool({"windowfocus", "--sync", window});

  // Ctrl+Q quits through the program, which ends with status 0.
  xdotool({"key", "ctrl+q"});
  ASSERT_TRUE(app_.waitForFinished(10000));
  EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_.exitCode(), 0);
}

}  // namespace
