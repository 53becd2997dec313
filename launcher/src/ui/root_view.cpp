#include "ui/root_view.h"

#include "ui/client/ui_client_view.h"
#include "ui/closing_status.h"
#include "ui/run_view.h"
#include "ui/screens/screens.h"
#include "ui/step_failure.h"

RootView::RootView(RootViewInputs inputs, QWidget* parent)
    : ScreenHost(parent), inputs_(std::move(inputs)) {
  showScreen(makeBootOrBlankScreen(inputs_.showAppBootScreen));
  connect(&prepareWatcher_, &QFutureWatcherBase::finished, this, &RootView::prepareFinished);
  prepareWatcher_.setFuture(inputs_.prepareResult);
}

void RootView::prepareFinished() {
  if (prepared_) {
    return;  // the view only moves forward
  }
  prepared_ = true;
  if (auto failure = stepFailure(inputs_.prepareResult)) {
    failureStatus_ = kStartFailureStatus;
    showScreen(makeErrorScreen(QStringLiteral("Error starting app"), *failure));
  } else if (inputs_.isDeveloperMode()) {
    showScreen(new UiClientView(inputs_.uiClientOptions()));
  } else {
    runView_ = new RunView(inputs_.runPythonApp, inputs_.uiClientOptions(),
                           inputs_.consoleLogPath ? inputs_.consoleLogPath() : std::nullopt);
    showScreen(runView_);
  }
}

int RootView::closingStatus() const {
  if (!prepared_ || failureStatus_ != 0) {
    return prepared_ ? failureStatus_ : kStartFailureStatus;
  }
  return runView_ ? runView_->closingStatus() : 0;
}
