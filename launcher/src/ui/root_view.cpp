/*
 * Leads the launcher from its first screen to the app. The constructor shows a boot or blank
 * screen and waits for the prepare future; prepareFinished then shows an error, the client view or
 * a RunView. Along the way markReady announces once that the window can be shown.
 */
#include "ui/root_view.h"

#include "ui/client/ui_client_view.h"
#include "ui/closing_status.h"
#include "ui/run_view.h"
#include "ui/screens/screens.h"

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
