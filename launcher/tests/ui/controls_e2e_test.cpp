// The input, layout and dialog controls in the built App under Xvfb, driven
// with the keyboard: the test program records every event it receives, and
// each step checks that its keys produced the event they should. Text is
// selected with Shift and the cursor keys in a text field, a text area and
// selectable text. Closing is vetoed once, then left unanswered until the
// launcher's time limit closes the window.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app_ui_test.h"

namespace {

const QString kProgram = kSourceDir + "/launcher/tests/ui/controls_program";
// Tab presses to reach a control; the focus chain is shorter.
constexpr int kMaxTabs = 25;

// One step: reach a control with Tab (when `focus` is set), press and type,
// then expect an event. An xdotool command per entry: "key:ctrl+a" presses,
// "type:text" types.
struct Step {
  const char* name;
  const char* focus;
  QStringList input;
  const char* id;
  const char* event;
  QJsonValue value;
};

const Step kSteps[] = {
    {"text field: the last word selected and replaced",
     "name",
     {"type:Ada Lovelace", "key:ctrl+shift+Left", "type:Byron"},
     "name",
     "change",
     QStringLiteral("Ada Byron")},
    {"dropdown: the next option",
     "format",
     {"key:Down"},
     "format",
     "change",
     QStringLiteral("wav")},
    {"radio group: Tab to the chosen button, an arrow to the next",
     nullptr,
     {"key:Tab", "key:Right"},
     "size",
     "change",
     QStringLiteral("Large")},
    {"slider: one step up", "gain", {"key:Right"}, "gain", "change", 6},
    {"tabs: Ctrl+Tab from inside opens the next tab",
     "tab-field",
     {"key:ctrl+Tab"},
     "tabs",
     "change",
     1},
    {"text area: two lines, the last word selected and replaced",
     "notes",
     {"type:hello", "key:Return", "type:big world", "key:ctrl+shift+Left", "type:there"},
     "notes",
     "change",
     QStringLiteral("hello\nbig there")},
    {"number field: an entry, finished with Tab",
     "bpm",
     {"key:ctrl+a", "type:42", "key:Tab"},
     "bpm",
     "change",
     42},
};

class ControlsUiTest : public AppUiTest {
 protected:
  QJsonArray events() const {
    QJsonArray list;
    for (const QString& line : storedFile("events.jsonl").split('\n', Qt::SkipEmptyParts)) {
      list.append(QJsonDocument::fromJson(line.toUtf8()).object());
    }
    return list;
  }

  // The control that last reported gaining the focus and has not lost it.
  QString focused() const {
    const QJsonArray list = events();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
      const QJsonObject event = list.at(i).toObject();
      if (event.value("event") == QStringLiteral("focus")) {
        return event.value("value").toBool() ? event.value("id").toString() : QString();
      }
    }
    return {};
  }

  // Presses Tab until the control reports the focus; the chain wraps round,
  // so a press that went past it comes back to it.
  bool tabTo(const QString& id) {
    for (int i = 0; i < kMaxTabs; ++i) {
      if (waitUntil([&] { return focused() == id; }, 300)) {
        return true;
      }
      xdotool({"key", "Tab"});
    }
    return false;
  }

  // Waits for the event among those recorded from `from` on.
  bool received(qsizetype from, const QString& id, const QString& event, const QJsonValue& value,
                int milliseconds = 5000) {
    return waitUntil(
        [&] {
          const QJsonArray list = events();
          for (qsizetype i = from; i < list.size(); ++i) {
            const QJsonObject got = list.at(i).toObject();
            if (got.value("id") == id && got.value("event") == event &&
                got.value("value") == value) {
              return true;
            }
          }
          return false;
        },
        milliseconds);
  }

  void input(const QStringList& commands) {
    for (const QString& command : commands) {
      const QString argument = command.section(':', 1);
      if (command.startsWith("type:")) {
        xdotool({"type", "--delay", "15", argument});
      } else {
        xdotool({"key", argument});
      }
    }
  }

  // Opens a dialog with a key, answers it with another and expects the answer.
  void answerDialog(const QString& window, const QString& openKey, const QString& title,
                    const QString& answerKey, const QJsonValue& answer) {
    const qsizetype from = events().size();
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", openKey});
    const QString dialog = windowTitled(title);
    ASSERT_FALSE(dialog.isEmpty()) << title.toStdString();
    xdotool({"windowfocus", "--sync", dialog});
    settledShot(dialog, "controls-dialog-" + title.toLower());
    xdotool({"key", answerKey});
    EXPECT_TRUE(received(from, title.toLower(), "answer", answer)) << title.toStdString();
  }
};

TEST_F(ControlsUiTest, KeysReachEveryControlAndClosingWaitsForTheProgram) {
  startApp(kProgram);
  const QString window = windowTitled("Controls");
  ASSERT_FALSE(window.isEmpty()) << app_.readAll().toStdString();
  xdotool({"windowfocus", "--sync", window});

  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    const qsizetype from = events().size();
    if (step.focus) {
      ASSERT_TRUE(tabTo(step.focus)) << "focused: " << focused().toStdString();
    }
    input(step.input);
    EXPECT_TRUE(received(from, step.id, step.event, step.value))
        << QJsonDocument(events()).toJson().toStdString();
  }

  // The number field's Tab moved on to the selectable text: Shift+End
  // selects its first line, Ctrl+C copies it.
  input({"key:shift+End", "key:ctrl+c"});
  QString copied;
  EXPECT_TRUE(waitUntil([&] {
    copied = run(probe(), {"clipboard"});
    return copied == QStringLiteral("Orvel controls");
  })) << copied.toStdString();
  settledShot(window, "controls-page");

  answerDialog(window, "F2", "Message", "Return", QJsonValue::Null);
  answerDialog(window, "F3", "Confirm", "Escape", false);

  // The first close is vetoed: the window stays and still answers keys.
  qsizetype from = events().size();
  xdotool({"windowfocus", "--sync", window});
  xdotool({"key", "ctrl+q"});
  ASSERT_TRUE(received(from, "window", "close", 1))
      << QJsonDocument(events()).toJson().toStdString() << app_.readAll().toStdString();
  answerDialog(window, "F2", "Message", "Return", QJsonValue::Null);
  EXPECT_EQ(app_.state(), QProcess::Running);

  // The second is never answered: the window closes after the time limit
  // and App ends.
  from = events().size();
  xdotool({"windowfocus", "--sync", window});
  xdotool({"key", "ctrl+q"});
  ASSERT_TRUE(received(from, "window", "close", 2));
  QElapsedTimer waited;
  waited.start();
  ASSERT_TRUE(app_.waitForFinished(15000));
  EXPECT_GE(waited.elapsed(), 4000);
  EXPECT_EQ(app_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app_.exitCode(), 0);
}

}  // namespace
