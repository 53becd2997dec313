#include "platform/qt_window_service.h"

#include <QGuiApplication>
#include <QPromise>
#include <QTimer>

#include <memory>
#include <stdexcept>

#ifdef LAUNCHER_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

QFuture<void> QtWindowService::initialise() {
  if (!window_) {
    return QtFuture::makeExceptionalFuture<void>(
        std::make_exception_ptr(std::runtime_error("The launcher window is gone")));
  }
  return QtFuture::makeReadyFuture();
}

QFuture<void> QtWindowService::waitUntilReadyToShow(std::function<void()> onReady) {
  auto promise = std::make_shared<QPromise<void>>();
  QFuture<void> result = promise->future();
  promise->start();
  // The native window exists once winId() has run; the callback runs from the
  // event loop, after the widgets set up so far have been laid out.
  QTimer::singleShot(0, window_.data(), [this, promise, onReady = std::move(onReady)] {
    window_->winId();
    onReady();
    promise->finish();
  });
  return result;
}

void QtWindowService::show() {
  if (window_) {
    window_->showWhenReady();
  }
}

void QtWindowService::focus() {
  if (!window_) {
    return;
  }
  window_->focusWhenShown();
}

#ifdef LAUNCHER_HAVE_XCB
namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace
#endif

void QtWindowService::setSkipTaskbar(bool skip) {
  if (!window_) {
    return;
  }
#ifdef LAUNCHER_HAVE_XCB
  // On X11 the standard hint is the _NET_WM_STATE_SKIP_TASKBAR window state,
  // which a client sets on its window while it is not mapped.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 != nullptr && x11->connection() != nullptr) {
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(window_->winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skipTaskbar == XCB_ATOM_NONE) {
      return;
    }
    if (skip) {
      xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1,
                          &skipTaskbar);
    } else {
      xcb_delete_property(connection, window, state);
    }
    xcb_flush(connection);
    return;
  }
#endif
  // Elsewhere a tool window is the closest Qt has to a window without a task
  // bar entry.
  window_->setWindowFlag(Qt::Tool, skip);
}
