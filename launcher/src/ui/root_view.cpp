#include "ui/root_view.h"

#include <QUnhandledException>

#include "core/step_error.h"
#include "ui/client/ui_client_view.h"
#include "ui/console_log_window.h"
#include "ui/screens/screens.h"

ScreenHost::ScreenHost(QWidget* parent) : QWidget(parent), stack_(new QStackedLayout(this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
}

void ScreenHost::showScreen(QWidget* screen) {
  QWidget* previous = stack_->currentWidget();
  stack_->addWidget(screen);
  stack_->setCurrentWidget(screen);
  if (previous) {
    stack_->removeWidget(previous);
    previous->hide();
    previous->deleteLater();  // it may be the sender of the signal that got us here
  }
}

QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const StepError& e) {
    return e.text();
  } catch (const QUnhandledException& e) {
    // A plain exception thrown inside a Qt Concurrent task arrives wrapped.
    if (e.exception()) {
      return failureText(e.exception());
    }
    return QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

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

RootView::RootView(RootViewInputs inputs, QWidget* parent)
    : ScreenHost(parent), inputs_(std::move(inputs)) {
  showScreen(makeBootOrBlankScreen(inputs_.showAppBootScreen));
  if (inputs_.showAppBootScreen) {
    markReady();  // the boot screen is there to be seen
  }
  // Whatever else happens, the window does not stay hidden for long.
  readyAtLatest_.setSingleShot(true);
  connect(&readyAtLatest_, &QTimer::timeout, this, &RootView::markReady);
  readyAtLatest_.start(kStartNoticeDelay);
  connect(&prepareWatcher_, &QFutureWatcherBase::finished, this, &RootView::prepareFinished);
  // Set after the connection, so that a future that has already finished is still noticed.
  prepareWatcher_.setFuture(inputs_.prepareResult);
}

void RootView::markReady() {
  // Deferred: the view is made before main connects to it.
  QTimer::singleShot(0, this, [this] {
    // Tested inside the deferred call, as several may be queued before the first one runs.
    if (!readyAnnounced_) {
      readyAnnounced_ = true;
      readyAtLatest_.stop();
      emit readyToShow();
    }
  });
}

void RootView::prepareFinished() {
  if (prepared_) {
    return;  // the view only moves forward
  }
  prepared_ = true;
  if (auto failure = stepFailure(inputs_.prepareResult)) {
    failureStatus_ = kStartFailureStatus;
    showScreen(makeErrorScreen(QStringLiteral("Error starting app"), *failure));
    markReady();
  } else if (inputs_.isDeveloperMode()) {
    auto* clientView = new UiClientView(inputs_.uiClientOptions());
    connect(clientView, &UiClientView::firstPageShown, this, &RootView::markReady);
    showScreen(clientView);
  } else {
    runView_ = new RunView(inputs_.runPythonApp, inputs_.uiClientOptions(),
                           inputs_.consoleLogPath ? inputs_.consoleLogPath() : std::nullopt);
    connect(runView_, &RunView::readyToShow, this, &RootView::markReady);
    showScreen(runView_);
  }
}

// Closing before preparation is done counts as a failed start and gives 1, as does a failed
// preparation. After that RunView decides, and the developer mode's client view gives 0.
int RootView::closingStatus() const {
  if (!prepared_ || failureStatus_ != 0) {
    return prepared_ ? failureStatus_ : kStartFailureStatus;
  }
  return runView_ ? runView_->closingStatus() : 0;
}
