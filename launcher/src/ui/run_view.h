#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

#include "ui/client/ui_client_options.h"
#include "ui/screen_host.h"

class UiClientView;

// How long a program may take to serve its first page before the view says
// so. Starts measured on a loaded machine stay under two seconds; five gives
// room for a slow first import without leaving the author before an empty
// window for long.
inline constexpr std::chrono::milliseconds kStartNoticeDelay(5000);

// Follows the Python program's run: the UI client view while it runs, the
// "Error running app" screen when it reports failure or cannot be started.
class RunView : public ScreenHost {
  Q_OBJECT
 public:
  // Starts the run at once; this view is made once per process. The console
  // log, when known, is offered if the program is slow to serve its page.
  RunView(const std::function<QFuture<std::optional<QString>>()>& runPythonApp,
          const UiClientOptions& uiClientOptions, std::optional<QString> consoleLogPath = {},
          std::chrono::milliseconds startNoticeDelay = kStartNoticeDelay,
          QWidget* parent = nullptr);

  // The launcher's exit status when the user closes the window now: 0
  // while the program's interface is up, non-zero on an error screen or
  // when the program never showed a page.
  int closingStatus() const;

 signals:
  // There is something to show: the program's first page, an error screen
  // or the notice that the program is slow to start.
  void readyToShow();

 private:
  void runFinished();
  void showFailure(const QString& text, int status);
  void noticeSlowStart();

  QFuture<std::optional<QString>> run_;
  QFutureWatcher<std::optional<QString>> runWatcher_;
  QPointer<UiClientView> clientView_;
  std::optional<QString> consoleLogPath_;
  DebugLog log_;
  QTimer startNotice_;
  bool ended_ = false;
  int failureStatus_ = 0;
};
