/*
 * Checks that Qt messages reach the debug log of a LauncherState while a QtMessageRoute object is
 * alive, and that critical ones stay out of it.
 */
#include <gtest/gtest.h>

#include "core/qt_message_route.h"
#include "qt_printers.h"

namespace {

TEST(QtMessageRouteTest, QtWarningsGoThroughTheDebugLogWhileRouted) {
  LauncherState state;
  QStringList log;
  state.debugLog = [&log](const QString& line) { log << line; };
  {
    const QtMessageRoute route(state);
    qWarning("service warning %d", 1);
    qInfo("service info");
    qCritical("critical stays on standard error");
  }
  qWarning("after the route: standard error");
  EXPECT_EQ(log, QStringList({"service warning 1", "service info"}));
}

TEST(QtMessageRouteTest, NothingIsPrintedWhenTheRoutineDropsLines) {
  LauncherState state;
  state.debugLog = [](const QString&) {};
  const QtMessageRoute route(state);
  // Capturing starts once the route is in place, so the two empty strings show that a line dropped
  // by the log routine reaches neither stream.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  qWarning("dropped");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
