/*
 * Filters Qt's process-wide messages through a plain function, which can carry no object: the
 * state and the previous handler therefore sit in atomics that any logging thread can read.
 */
#include "core/qt_message_route.h"

#include <atomic>

namespace {

std::atomic<const LauncherState*> routedState{nullptr};
std::atomic<QtMessageHandler> fallback{nullptr};

void routeMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const LauncherState* state = routedState.load();
  if (state != nullptr && (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)) {
    state->log(message);
    return;
  }
  if (QtMessageHandler handler = fallback.load()) {
    handler(type, context, message);
  }
}

}  // namespace

QtMessageRoute::QtMessageRoute(const LauncherState& state) {
  // Stored before the install, so the first routed message already finds it.
  routedState.store(&state);
  previous_ = qInstallMessageHandler(routeMessage);
  fallback.store(previous_);
}

QtMessageRoute::~QtMessageRoute() {
  qInstallMessageHandler(previous_);
  routedState.store(nullptr);
}
