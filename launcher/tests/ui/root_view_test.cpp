// The root view's and the run view's transitions for every state of
// prepareApp's and runPythonApp's results.
#include <QDialog>
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

#include "core/step_error.h"
#include "ui/client/ui_client_view.h"
#include "ui/root_view.h"
#include "ui/run_view.h"
#include "ui/screens/boot_screen.h"
#include "ui/screens/error_screen.h"
#include "ui/screens/screens.h"
#include "ui_test_registry.h"

namespace {

// prepareApp and runPythonApp stand-ins, settled by the test.
struct Steps {
  // A test settles these two promises at the moment it chooses, and the view under test sees the
  // results through the futures that inputs() hands out.
  QPromise<QString> prepare;
  QPromise<std::optional<QString>> run;
  // Read through a lambda when the view asks, so it can still be set after Steps is made. The
  // tests set it before they build the RootView.
  bool developerMode = false;
  int runCalls = 0;

  // Both promises are started here, so their futures count as running until a test settles them.
  Steps() {
    prepare.start();
    run.start();
  }

  // The lambdas keep `this`, so the Steps must outlive the view built from them. The tests declare
  // Steps first, and reverse destruction then takes the view down before it.
  RootViewInputs inputs(bool showBootScreen = false) {
    RootViewInputs in;
    in.prepareResult = prepare.future();
    in.showAppBootScreen = showBootScreen;
    in.isDeveloperMode = [this] { return developerMode; };
    in.runPythonApp = [this] {
      // Counted before the future is returned. A second call would get a future of the same
      // promise, so a program run twice shows up in this counter alone.
      ++runCalls;
      return run.future();
    };
    in.uiClientOptions = [] {
      UiClientOptions options;
      // The developer mode test compares pageAddress and startupMessage with these literals, so
      // change them in both places.
      options.pageAddress = "no-such-dir/orvel_1.sock";
      options.assetsFolder = "assets";
      options.startupMessage = QString::fromUtf8("Getting things ready\u2026");
      return options;
    };
    return in;
  }

  // Success is a finished future with a null QString. The result goes in before finish(), because
  // a finished promise takes no more results.
  void prepared() {
    prepare.addResult(QString());
    prepare.finish();
  }
  // The exception is stored in the future and thrown again to whoever asks for the result.
  // finish() is still needed to end the future.
  void prepareFails(const std::exception_ptr& error) {
    prepare.setException(error);
    prepare.finish();
  }
  // Takes three kinds of ending: a text, an empty text, which still counts as an error to show,
  // and std::nullopt, which leaves the current screen in place.
  void runEnds(std::optional<QString> text) {
    run.addResult(std::move(text));
    run.finish();
  }
  void runFails(const std::exception_ptr& error) {
    run.setException(error);
    run.finish();
  }
};

// Gives null when the page is null, is no AppShell or holds another kind of screen, so it can be
// polled inside QTRY_VERIFY while the view is still changing.
template <typename Screen>
Screen* shellPage(QWidget* page) {
  auto* shell = qobject_cast<AppShell*>(page);
  return shell ? qobject_cast<Screen*>(shell->page()) : nullptr;
}

// Null as long as another screen is current, so tests wait for it or call settle() before they use
// the result.
RunView* runViewOf(RootView& root) { return qobject_cast<RunView*>(root.currentScreen()); }

// Lets the future watchers deliver their signals.
void settle() {
  // Handling one event can queue another, so a single pass may not reach the end of the chain.
  // Tests that expect nothing to change use this, as they have no condition to wait for.
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
  }
}

}  // namespace

class RootViewTest : public QObject {
  Q_OBJECT
 private slots:
  void preparingShowsBlankOrBootScreen() {
    for (const bool boot : {false, true}) {
      Steps steps;
      RootView root(steps.inputs(boot));
      settle();
      // Neither promise is settled, so preparation is still pending. The two checks together
      // demand the one screen and rule out the other.
      QCOMPARE(shellPage<BootScreen>(root.currentScreen()) != nullptr, boot);
      QCOMPARE(shellPage<BlankScreen>(root.currentScreen()) != nullptr, !boot);
      QCOMPARE(steps.runCalls, 0);
      QCOMPARE(root.closingStatus(), 1);  // closed before the program started
    }
  }

  // The window is shown once there is something in it: the boot screen at
  // once, an error screen when it comes; never the blank screen of a
  // program still starting (the end-to-end tests see the program's page).
  void readyToShowOnlyWithSomethingToShow() {
    for (const bool boot : {false, true}) {
      Steps steps;
      RootView root(steps.inputs(boot));
      // The spy is connected after the constructor has returned, so the boot screen's signal has
      // to come later, from the event loop, to be counted.
      QSignalSpy ready(&root, &RootView::readyToShow);
      settle();
      QCOMPARE(ready.size(), boot ? 1 : 0);
      steps.prepared();
      settle();
      QCOMPARE(ready.size(), boot ? 1 : 0);  // the program has no page yet
      steps.runEnds(QStringLiteral("Traceback"));
      QTRY_VERIFY(shellPage<ErrorScreen>(runViewOf(root)->currentScreen()));
      QTRY_COMPARE(ready.size(), 1);
      settle();
      QCOMPARE(ready.size(), 1);  // once only
    }
  }

  void failedPreparationShowsErrorStarting_data() {
    QTest::addColumn<bool>("developerMode");
    QTest::addColumn<bool>("stepError");
    QTest::addColumn<QString>("text");
    QTest::newRow("normal mode, step error")
        << false << true << "Unable to get application cache directory";
    QTest::newRow("developer mode, pid file")
        << true << true << "Cannot create PID file: /nope/app.pid";
    QTest::newRow("plain exception") << false << false << "std failure";
  }
  void failedPreparationShowsErrorStarting() {
    QFETCH(bool, developerMode);
    QFETCH(bool, stepError);
    QFETCH(QString, text);
    Steps steps;
    steps.developerMode = developerMode;
    RootView root(steps.inputs());
    // A StepError carries a QString and a runtime_error a std::string. Both must arrive on the
    // screen as the same unchanged text.
    steps.prepareFails(stepError ? std::make_exception_ptr(StepError(text))
                                 : std::make_exception_ptr(std::runtime_error(text.toStdString())));
    QTRY_VERIFY(shellPage<ErrorScreen>(root.currentScreen()));
    auto* error = shellPage<ErrorScreen>(root.currentScreen());
    QCOMPARE(error->title(), QStringLiteral("Error starting app"));
    QCOMPARE(error->text(), text);
    QCOMPARE(steps.runCalls, 0);
    QCOMPARE(root.closingStatus(), 1);  // a failed start is no success
  }

  void developerModeShowsTheUiClientView() {
    Steps steps;
    steps.developerMode = true;
    RootView root(steps.inputs());
    steps.prepared();
    QTRY_VERIFY(qobject_cast<UiClientView*>(root.currentScreen()));
    auto* view = qobject_cast<UiClientView*>(root.currentScreen());
    QCOMPARE(view->options().pageAddress, QStringLiteral("no-such-dir/orvel_1.sock"));
    QCOMPARE(view->options().startupMessage, QString::fromUtf8("Getting things ready\u2026"));
    // Developer mode leaves runPythonApp uncalled, and closing gives 0 here, where normal mode
    // still gives 1 at the same stage.
    QCOMPARE(steps.runCalls, 0);
    QCOMPARE(root.closingStatus(), 0);
  }

  void normalModeRunsTheProgramOnceAndShowsTheUiClientView() {
    Steps steps;
    RootView root(steps.inputs());
    steps.prepared();
    QTRY_VERIFY(runViewOf(root));
    // Gives a mistaken second call time to happen before the counter is compared with 1.
    settle();
    QCOMPARE(steps.runCalls, 1);
    QVERIFY(qobject_cast<UiClientView*>(runViewOf(root)->currentScreen()));
    // The program has not shown its interface: closing now is a failed start.
    QCOMPARE(root.closingStatus(), 1);
  }

  void alreadyFinishedPreparationIsFollowed() {
    Steps steps;
    // The future is finished before the view exists, so the view must also act on a result that
    // was there from the start.
    steps.prepared();
    RootView root(steps.inputs());
    QTRY_VERIFY(runViewOf(root));
    QCOMPARE(steps.runCalls, 1);
  }

  void runEndsShowErrorRunning_data() {
    QTest::addColumn<int>("outcome");  // 0: code 100 with a log, 1: step error, 2: plain exception
    QTest::addColumn<QString>("text");
    QTest::newRow("code 100 with console log")
        << 0 << "Traceback (most recent call last):\nValueError\n";
    // An empty text is not std::nullopt: the error screen must open, with nothing in it.
    QTest::newRow("code 100, no console log") << 0 << "";
    QTest::newRow("server could not bind") << 1 << "Cannot listen on stdout_42.sock";
    QTest::newRow("plain exception") << 2 << "bad things";
  }
  void runEndsShowErrorRunning() {
    QFETCH(int, outcome);
    QFETCH(QString, text);
    Steps steps;
    RootView root(steps.inputs());
    steps.prepared();
    QTRY_VERIFY(runViewOf(root));
    if (outcome == 0) {
      steps.runEnds(text);
    } else if (outcome == 1) {
      steps.runFails(std::make_exception_ptr(StepError(text)));
    } else {
      steps.runFails(std::make_exception_ptr(std::runtime_error(text.toStdString())));
    }
    QTRY_VERIFY(shellPage<ErrorScreen>(runViewOf(root)->currentScreen()));
    auto* error = shellPage<ErrorScreen>(runViewOf(root)->currentScreen());
    QCOMPARE(error->title(), QStringLiteral("Error running app"));
    QCOMPARE(error->text(), text);
    QCOMPARE(error->textView()->toPlainText(), text);
    QCOMPARE(steps.runCalls, 1);
    // Closing ends with the program's own code 100, or 1 when it never ran.
    QCOMPARE(root.closingStatus(), outcome == 0 ? 100 : 1);
  }

  void runEndingWithoutTextKeepsTheUiClientView() {
    Steps steps;
    RootView root(steps.inputs());
    steps.prepared();
    QTRY_VERIFY(runViewOf(root));
    // No text means no error to show. There is no change to wait for, so the test settles and then
    // checks that the view is still there.
    steps.runEnds(std::nullopt);
    settle();
    QVERIFY(qobject_cast<UiClientView*>(runViewOf(root)->currentScreen()));
  }

  void runThatThrowsAtOnceShowsErrorRunning() {
    Steps steps;
    RootViewInputs inputs = steps.inputs();
    // Throws before there is a future to watch. The return type is spelled out because a body with
    // nothing but a throw would be deduced as void. This lambda replaces the counting one, so
    // runCalls is not checked.
    inputs.runPythonApp = []() -> QFuture<std::optional<QString>> { throw StepError("no server"); };
    RootView root(std::move(inputs));
    steps.prepared();
    QTRY_VERIFY(runViewOf(root));
    // Not polled: the error must already be in place when the run view is first seen.
    auto* error = shellPage<ErrorScreen>(runViewOf(root)->currentScreen());
    QVERIFY(error);
    QCOMPARE(error->text(), QStringLiteral("no server"));
  }

  // A program that never serves: the view keeps waiting, says so after the
  // delay, and shows the console log on one click; the run is not ended.
  void slowProgramIsNoticedWithItsConsoleLog() {
    QTemporaryDir folder;
    const QString log = folder.filePath("console.log");
    QFile file(log);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("importing a big module\n");
    // Closing flushes the text to disk before the view reads the file by its path.
    file.close();
    Steps steps;
    // Builds the RunView without a RootView, to pass in the log path and a notice delay of 50 ms.
    // The run promise is never settled, so the program stays pending throughout.
    RunView run([&steps] { return steps.run.future(); }, steps.inputs().uiClientOptions(), log,
                std::chrono::milliseconds(50));
    auto* view = qobject_cast<UiClientView*>(run.currentScreen());
    QVERIFY(view);
    QCOMPARE(view->launcherNotice(), QString());
    QTRY_VERIFY(view->launcherNotice().contains("has not started its interface yet"));
    QCOMPARE(view->launcherNoticeButton()->text(), QStringLiteral("Show console log"));
    // click() runs the connected slots before it returns, so the log window can be looked up on
    // the next line without waiting.
    view->launcherNoticeButton()->click();
    auto* window = run.findChild<QDialog*>("consoleLogWindow");
    QVERIFY(window);
    auto* shown = window->findChild<ErrorScreen*>();
    QVERIFY(shown);
    QCOMPARE(shown->text(), QStringLiteral("importing a big module\n"));
    QCOMPARE(run.currentScreen(), view);  // still waiting, nothing ended
    QCOMPARE(run.closingStatus(), 1);
    window->close();
  }
};
UI_TEST_CLASS(RootViewTest);

#include "root_view_test.moc"
