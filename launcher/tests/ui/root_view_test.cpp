// The root view's and the run view's transitions for every state of
// prepareApp's and runPythonApp's results.
#include <QDialog>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/step_error.h"
#include "qt_printers.h"
#include "ui/client/ui_client_view.h"
#include "ui/root_view.h"
#include "ui/screens/boot_screen.h"
#include "ui/screens/error_screen.h"
#include "ui/screens/screens.h"
#include "wait_for.h"

namespace {

// prepareApp and runPythonApp stand-ins, settled by the test.
struct Steps {
  // The test holds the writing ends of both steps and the view only gets futures from them, so a
  // step settles exactly when the test says so.
  QPromise<QString> prepare;
  QPromise<std::optional<QString>> run;
  // Read through a lambda when the view asks, so a value set after inputs() was called still
  // counts.
  bool developerMode = false;
  int runCalls = 0;

  // Both promises are started but left unfinished, so a view built on them sees steps still in
  // progress until one of the methods below settles them.
  Steps() {
    prepare.start();
    run.start();
  }

  // The lambdas capture this, so a Steps must outlive the view that holds its inputs. The tests
  // declare it before the view, which is therefore destroyed first; otherwise the view could also
  // see unfinished promises being cancelled.
  RootViewInputs inputs(bool showBootScreen = false) {
    RootViewInputs in;
    in.prepareResult = prepare.future();
    in.showAppBootScreen = showBootScreen;
    in.isDeveloperMode = [this] { return developerMode; };
    in.runPythonApp = [this] {
      // Counted when the view makes the call, not when the run ends, so a second start shows up
      // even while the run is pending.
      ++runCalls;
      return run.future();
    };
    in.uiClientOptions = [] {
      UiClientOptions options;
      options.pageAddress = "no-such-dir/orvel_1.sock";
      options.assetsFolder = "assets";
      options.startupMessage = QString::fromUtf8("Getting things ready\u2026");
      return options;
    };
    return in;
  }

  // The result goes in before finish(), since a finished promise takes no more results. The string
  // is empty because these tests only need preparation to succeed.
  void prepared() {
    prepare.addResult(QString());
    prepare.finish();
  }
  // The stored exception is thrown again when the view reads the future's result; it must be set
  // before finish().
  void prepareFails(const std::exception_ptr& error) {
    prepare.setException(error);
    prepare.finish();
  }
  // A text, even an empty one, is expected to bring up the error screen, while std::nullopt is
  // expected to leave the client view in place.
  void runEnds(std::optional<QString> text) {
    run.addResult(std::move(text));
    run.finish();
  }
  void runFails(const std::exception_ptr& error) {
    run.setException(error);
    run.finish();
  }
};

// Gives nullptr when the page is null, is not an AppShell, or is a shell around a different kind
// of screen, so one null check covers every mismatch.
template <typename Screen>
Screen* shellPage(QWidget* page) {
  auto* shell = qobject_cast<AppShell*>(page);
  return shell ? qobject_cast<Screen*>(shell->page()) : nullptr;
}

// Null until the root view has moved on to the run view. Tests that dereference the result first
// assert runViewEventually().
RunView* runViewOf(RootView& root) { return qobject_cast<RunView*>(root.currentScreen()); }

// Lets the future watchers deliver their signals.
void settle() {
  // Handling one event can queue another, hence several passes. The number is fixed, so this also
  // suits checks that something did not happen, where there is no condition to wait for.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

// A screen of the given kind on the application shell, once it is there.
template <typename Screen>
bool showsEventually(QWidget* host) {
  // Works for the root view and for the run view inside it. A widget that is not a ScreenHost
  // leaves view null, so the condition stays false and the wait ends in failure rather than a
  // crash.
  auto* view = qobject_cast<ScreenHost*>(host);
  return runEventsUntil([&] { return view && shellPage<Screen>(view->currentScreen()); });
}

bool runViewEventually(RootView& root) {
  return runEventsUntil([&] { return runViewOf(root) != nullptr; });
}

std::string bootScreenName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "BootScreen" : "BlankScreen";
}

// The parameter is the showAppBootScreen input: true asks for the boot screen, false for the blank
// one.
class RootViewPreparingTest : public ::testing::TestWithParam<bool> {};

TEST_P(RootViewPreparingTest, ShowsBlankOrBootScreen) {
  const bool boot = GetParam();
  Steps steps;
  RootView root(steps.inputs(boot));
  settle();
  // Both kinds are checked for each value, so the right screen must be there and the other absent.
  // With boot true, the first lookup must succeed and the second must give null.
  EXPECT_EQ(shellPage<BootScreen>(root.currentScreen()) != nullptr, boot);
  EXPECT_EQ(shellPage<BlankScreen>(root.currentScreen()) != nullptr, !boot);
  EXPECT_EQ(steps.runCalls, 0);
  EXPECT_EQ(root.closingStatus(), 1);  // closed before the program started
}

// The window is shown once there is something in it: the boot screen at
// once, an error screen when it comes; never the blank screen of a
// program still starting (the end-to-end tests see the program's page).
TEST_P(RootViewPreparingTest, ReadyToShowOnlyWithSomethingToShow) {
  const bool boot = GetParam();
  Steps steps;
  RootView root(steps.inputs(boot));
  // The spy is attached after the view is built, so a signal emitted inside the constructor would
  // be missed. The boot screen's single signal must therefore arrive once events run.
  QSignalSpy ready(&root, &RootView::readyToShow);
  settle();
  EXPECT_EQ(ready.size(), boot ? 1 : 0);
  steps.prepared();
  settle();
  EXPECT_EQ(ready.size(), boot ? 1 : 0);  // the program has no page yet
  // Expected signal counts at the three stages are 1, 1, 1 with the boot screen and 0, 0, 1
  // without it: the error screen is the first thing worth showing only in the second case.
  steps.runEnds(QStringLiteral("Traceback"));
  ASSERT_TRUE(runViewEventually(root));
  ASSERT_TRUE(showsEventually<ErrorScreen>(runViewOf(root)));
  EXPECT_EVENTUALLY_EQ(ready.size(), 1);
  // Reaching 1 does not rule out a second signal still queued, so events run once more before the
  // final count.
  settle();
  EXPECT_EQ(ready.size(), 1);  // once only
}

INSTANTIATE_TEST_SUITE_P(Screens, RootViewPreparingTest, ::testing::Bool(), bootScreenName);

// The text is both the exception's message and the text expected on screen, so it must come
// through unchanged. stepError picks the exception type, to show that a plain std::exception is
// reported the same way.
struct PreparationFailure {
  const char* name;
  bool developerMode;
  bool stepError;
  QString text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const PreparationFailure& c, std::ostream* os) { *os << c.name; }

class FailedPreparationTest : public ::testing::TestWithParam<PreparationFailure> {};

TEST_P(FailedPreparationTest, ShowsErrorStarting) {
  const PreparationFailure& c = GetParam();
  Steps steps;
  steps.developerMode = c.developerMode;
  RootView root(steps.inputs());
  // Thrown types differ but both branches yield a std::exception_ptr. The failure comes after the
  // view is built, so the view has to follow the future rather than look at it once.
  steps.prepareFails(c.stepError
                         ? std::make_exception_ptr(StepError(c.text))
                         : std::make_exception_ptr(std::runtime_error(c.text.toStdString())));
  ASSERT_TRUE(showsEventually<ErrorScreen>(&root));
  auto* error = shellPage<ErrorScreen>(root.currentScreen());
  EXPECT_EQ(error->title(), QStringLiteral("Error starting app"));
  EXPECT_EQ(error->text(), c.text);
  EXPECT_EQ(steps.runCalls, 0);
  EXPECT_EQ(root.closingStatus(), 1);  // a failed start is no success
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedPreparationTest,
    ::testing::Values(PreparationFailure{"NormalModeStepError", false, true,
                                         "Unable to get application cache directory"},
                      PreparationFailure{"DeveloperModePidFile", true, true,
                                         "Cannot create PID file: /nope/app.pid"},
                      PreparationFailure{"PlainException", false, false, "std failure"}),
    [](const auto& info) { return std::string(info.param.name); });

// In developer mode the launcher only attaches a view to the program: runPythonApp must not be
// called, and closing counts as success, with status 0 instead of the 1 expected in normal mode.
TEST(RootViewTest, DeveloperModeShowsTheUiClientView) {
  Steps steps;
  steps.developerMode = true;
  RootView root(steps.inputs());
  steps.prepared();
  ASSERT_TRUE(runEventsUntil([&] { return qobject_cast<UiClientView*>(root.currentScreen()); }));
  auto* view = qobject_cast<UiClientView*>(root.currentScreen());
  EXPECT_EQ(view->options().pageAddress, QStringLiteral("no-such-dir/orvel_1.sock"));
  EXPECT_EQ(view->options().startupMessage, QString::fromUtf8("Getting things ready\u2026"));
  EXPECT_EQ(steps.runCalls, 0);
  EXPECT_EQ(root.closingStatus(), 0);
}

TEST(RootViewTest, NormalModeRunsTheProgramOnceAndShowsTheUiClientView) {
  Steps steps;
  RootView root(steps.inputs());
  steps.prepared();
  ASSERT_TRUE(runViewEventually(root));
  // Gives a mistaken second call time to happen, so that a count of 1 really means once.
  settle();
  EXPECT_EQ(steps.runCalls, 1);
  EXPECT_TRUE(qobject_cast<UiClientView*>(runViewOf(root)->currentScreen()));
  // The program has not shown its interface: closing now is a failed start.
  EXPECT_EQ(root.closingStatus(), 1);
}

// Preparation is finished before the view exists, so no later change of the future can wake it;
// the view must still notice the result.
TEST(RootViewTest, AlreadyFinishedPreparationIsFollowed) {
  Steps steps;
  steps.prepared();
  RootView root(steps.inputs());
  ASSERT_TRUE(runViewEventually(root));
  EXPECT_EQ(steps.runCalls, 1);
}

// The first outcome delivers the text as the run's result; the other two deliver it as the message
// of an exception.
enum class RunOutcome { kCode100, kStepError, kPlainException };

struct RunEnd {
  const char* name;
  RunOutcome outcome;
  QString text;
};

void PrintTo(const RunEnd& c, std::ostream* os) { *os << c.name; }

class RunEndTest : public ::testing::TestWithParam<RunEnd> {};

TEST_P(RunEndTest, ShowsErrorRunning) {
  const RunEnd& c = GetParam();
  Steps steps;
  RootView root(steps.inputs());
  steps.prepared();
  // The run view must be in place before the run is settled, so these cases cover an end that
  // arrives while the program is being shown.
  ASSERT_TRUE(runViewEventually(root));
  switch (c.outcome) {
    case RunOutcome::kCode100:
      steps.runEnds(c.text);
      break;
    case RunOutcome::kStepError:
      steps.runFails(std::make_exception_ptr(StepError(c.text)));
      break;
    case RunOutcome::kPlainException:
      steps.runFails(std::make_exception_ptr(std::runtime_error(c.text.toStdString())));
      break;
  }
  ASSERT_TRUE(showsEventually<ErrorScreen>(runViewOf(root)));
  auto* error = shellPage<ErrorScreen>(runViewOf(root)->currentScreen());
  EXPECT_EQ(error->title(), QStringLiteral("Error running app"));
  EXPECT_EQ(error->text(), c.text);
  EXPECT_EQ(error->textView()->toPlainText(), c.text);
  EXPECT_EQ(steps.runCalls, 1);
  // Closing ends with the program's own code 100, or 1 when it never ran.
  EXPECT_EQ(root.closingStatus(), c.outcome == RunOutcome::kCode100 ? 100 : 1);
}

// The empty console log matters: a present but empty text is still an end with code 100 and must
// show the error screen, unlike std::nullopt.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunEndTest,
    ::testing::Values(RunEnd{"Code100WithConsoleLog", RunOutcome::kCode100,
                             "Traceback (most recent call last):\nValueError\n"},
                      RunEnd{"Code100NoConsoleLog", RunOutcome::kCode100, ""},
                      RunEnd{"ServerCouldNotBind", RunOutcome::kStepError,
                             "Cannot listen on stdout_42.sock"},
                      RunEnd{"PlainException", RunOutcome::kPlainException, "bad things"}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the empty text case: a run that finishes without any text is no error, so the
// screen stays as it was.
TEST(RootViewTest, RunEndingWithoutTextKeepsTheUiClientView) {
  Steps steps;
  RootView root(steps.inputs());
  steps.prepared();
  ASSERT_TRUE(runViewEventually(root));
  steps.runEnds(std::nullopt);
  settle();
  EXPECT_TRUE(qobject_cast<UiClientView*>(runViewOf(root)->currentScreen()));
}

TEST(RootViewTest, RunThatThrowsAtOnceShowsErrorRunning) {
  Steps steps;
  RootViewInputs inputs = steps.inputs();
  // The exception leaves the call itself, so there is no future to carry it. The return type is
  // spelled out because a lambda that only throws would otherwise be deduced to return void.
  inputs.runPythonApp = []() -> QFuture<std::optional<QString>> { throw StepError("no server"); };
  RootView root(std::move(inputs));
  steps.prepared();
  ASSERT_TRUE(runViewEventually(root));
  // Looked up without waiting: the error screen must already be there when the run view is first
  // seen.
  auto* error = shellPage<ErrorScreen>(runViewOf(root)->currentScreen());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), QStringLiteral("no server"));
}

// A program that never serves: the view keeps waiting, says so after the
// delay, and shows the console log on one click; the run is not ended.
TEST(RootViewTest, SlowProgramIsNoticedWithItsConsoleLog) {
  QTemporaryDir folder;
  const QString log = folder.filePath("console.log");
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("importing a big module\n");
  // Closing flushes the text to disk, so that the log is complete when the view reads it by path.
  file.close();
  Steps steps;
  // The run view is built directly, without a root view, so the test can pass its own log path and
  // cut the delay before the notice to 50 ms. The run's promise is never settled here.
  RunView run([&steps] { return steps.run.future(); }, steps.inputs().uiClientOptions(), log,
              std::chrono::milliseconds(50));
  auto* view = qobject_cast<UiClientView*>(run.currentScreen());
  ASSERT_TRUE(view);
  EXPECT_EQ(view->launcherNotice(), QString());
  EXPECT_TRUE(runEventsUntil(
      [&] { return view->launcherNotice().contains("has not started its interface yet"); }));
  EXPECT_EQ(view->launcherNoticeButton()->text(), QStringLiteral("Show console log"));
  view->launcherNoticeButton()->click();
  // The log window is found by its object name among the run view's children, and an ErrorScreen
  // inside it displays the text.
  auto* window = run.findChild<QDialog*>("consoleLogWindow");
  ASSERT_TRUE(window);
  auto* shown = window->findChild<ErrorScreen*>();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text(), QStringLiteral("importing a big module\n"));
  EXPECT_EQ(run.currentScreen(), view);  // still waiting, nothing ended
  EXPECT_EQ(run.closingStatus(), 1);
  window->close();
}

}  // namespace
