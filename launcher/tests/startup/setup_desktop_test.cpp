/*
 * Runs setupDesktop against fake services with the two hide variables set or absent, then compares
 * the calls the fake window received and the lines logged. The table shows that presence decides
 * and not the value: a variable holding "0" hides as much as one holding "yes".
 */
#include <gtest/gtest.h>

#include "core/launcher_state.h"
#include "fake_services.h"
#include "startup/prepare_app.h"
#include "temporary_home.h"
#include "wait_for.h"

namespace {

struct HideCase {
  const char* name;
  // nullopt stands for an absent variable and is expected in the log as "null"; a present one is
  // logged with its bytes, so QByteArray("0") gives "hideWindowOnStart: 0".
  std::optional<QByteArray> hideWindow;
  std::optional<QByteArray> hideApp;
  QStringList expectedCalls;
  QStringList expectedLog;
};

void PrintTo(const HideCase& c, std::ostream* os) { *os << c.name; }

class SetupDesktopTest : public ::testing::TestWithParam<HideCase> {};

TEST_P(SetupDesktopTest, DecidesOnTheWindowFromThePresenceOfTheVariables) {
  const HideCase& c = GetParam();
  const ScopedVariable hideWindow("ORVEL_HIDE_WINDOW_ON_START", c.hideWindow);
  const ScopedVariable hideApp("ORVEL_HIDE_APP_ON_START", c.hideApp);
  FakeWindowService window;
  FakeFolderLookup folders;
  FakeUnpacker unpacker;
  StartupServices services{window, folders, QStringLiteral("test_package"), unpacker, qApp, 1};
  LauncherState state;
  QStringList log;
  state.debugLog = [&log](const QString& line) { log << line; };

  const QFuture<void> done = setupDesktop(state, services);
  // The calls and the log are complete only once the future has finished, so a timeout ends the
  // test here instead of comparing half a run.
  ASSERT_TRUE(waitFor(done));
  EXPECT_EQ(failureText(done), QString());
  EXPECT_EQ(window.calls, c.expectedCalls);
  EXPECT_EQ(log, c.expectedLog);
}

// Whole lists are compared, so the order counts and one extra call fails the case.
const QStringList kShown{"initialise", "ready", "show", "focus"};
const QStringList kHidden{"initialise", "ready"};
// Expected whenever hideApp is present, with or without hideWindow: skipTaskbar is added, while
// show and focus are left out.
const QStringList kNoTaskbar{"initialise", "ready", "skipTaskbar"};

INSTANTIATE_TEST_SUITE_P(
    HideTable, SetupDesktopTest,
    ::testing::Values(HideCase{"NeitherSet",
                               std::nullopt,
                               std::nullopt,
                               kShown,
                               {"hideWindowOnStart: null", "hideAppOnStart: null"}},
                      HideCase{"HideWindowEmpty",
                               QByteArray(""),
                               std::nullopt,
                               kHidden,
                               {"hideWindowOnStart: ", "hideAppOnStart: null"}},
                      HideCase{"HideWindowZero",
                               QByteArray("0"),
                               std::nullopt,
                               kHidden,
                               {"hideWindowOnStart: 0", "hideAppOnStart: null"}},
                      HideCase{"HideAppOnly",
                               std::nullopt,
                               QByteArray("1"),
                               kNoTaskbar,
                               {"hideWindowOnStart: null", "hideAppOnStart: 1"}},
                      HideCase{"BothSet",
                               QByteArray("yes"),
                               QByteArray("0"),
                               kNoTaskbar,
                               {"hideWindowOnStart: yes", "hideAppOnStart: 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
