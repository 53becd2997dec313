#include "ui/run_view.h"

#include "ui/client/ui_client_view.h"
#include "ui/closing_status.h"
#include "ui/console_log_window.h"
#include "ui/screens/screens.h"

RunView::RunView(const std::function<QFuture<std::optional<QString>>()>& runPythonApp,
                 const UiClientOptions& uiClientOptions, std::optional<QString> consoleLogPath,
                 std::chrono::milliseconds startNoticeDelay, QWidget* parent)
    : ScreenHost(parent),
      consoleLogPath_(std::move(consoleLogPath)),
      log_(uiClientOptions.debugLog) {
  try {
    run_ = runPythonApp();
  } catch (...) {
    showFailure(failureText(std::current_exception()), kStartFailureStatus);
    return;
  }
  clientView_ = new UiClientView(uiClientOptions);
  connect(clientView_, &UiClientView::firstPageShown, this, &RunView::readyToShow);
  showScreen(clientView_);
  // The launcher waits for the program without end; after a while it says
  // so inside the view rather than leaving an empty window.
  startNotice_.setSingleShot(true);
  connect(&startNotice_, &QTimer::timeout, this, &RunView::noticeSlowStart);
  startNotice_.start(startNoticeDelay);
  connect(&runWatcher_, &QFutureWatcherBase::finished, this, &RunView::runFinished);
  runWatcher_.setFuture(run_);
}

void RunView::runFinished() {
  if (ended_) {
    return;
  }
  if (auto failure = stepFailure(run_)) {
    showFailure(*failure, kStartFailureStatus);
  } else if (run_.resultCount() > 0 && run_.result()) {
    // Code 100: the program's console log; closing ends with that code.
    showFailure(*run_.result(), kProgramFailureStatus);
  }
  // Any other end leaves the UI client view up until the process ends.
}

int RunView::closingStatus() const {
  if (ended_) {
    return failureStatus_;
  }
  // A program that never served its interface did not start.
  return clientView_ && clientView_->page() ? 0 : kStartFailureStatus;
}

void RunView::noticeSlowStart() {
  if (ended_ || !clientView_ || clientView_->page()) {
    return;
  }
  const QString text = QStringLiteral(
      "The app has not started its interface yet. It may still be starting, or it may be stuck; "
      "what it printed so far is in its console log.");
  const std::optional<QString> log = consoleLogPath_;
  clientView_->showLauncherNotice(text, QStringLiteral("Show console log"), [this, log] {
    openConsoleLogWindow(log.value_or(QString()), this);
  });
  emit readyToShow();
}

void RunView::showFailure(const QString& text, int status) {
  if (log_) {
    log_(QStringLiteral("Showing the error screen \"Error running app\""));
  }
  ended_ = true;
  startNotice_.stop();
  failureStatus_ = status;
  showScreen(makeErrorScreen(QStringLiteral("Error running app"), text));
  // Set up before anyone could listen when the run fails at once.
  QTimer::singleShot(0, this, &RunView::readyToShow);
}
