#include "ui/run_view.h"

#include "ui/client/ui_client_view.h"
#include "ui/screens/screens.h"
#include "ui/step_failure.h"

RunView::RunView(const std::function<QFuture<std::optional<QString>>()>& runPythonApp,
                 const UiClientOptions& uiClientOptions, QWidget* parent)
    : ScreenHost(parent) {
  try {
    run_ = runPythonApp();
  } catch (...) {
    showFailure(failureText(std::current_exception()));
    return;
  }
  showScreen(new UiClientView(uiClientOptions));
  connect(&runWatcher_, &QFutureWatcherBase::finished, this, &RunView::runFinished);
  runWatcher_.setFuture(run_);
}

void RunView::runFinished() {
  if (ended_) {
    return;
  }
  if (auto failure = stepFailure(run_)) {
    showFailure(*failure);
  } else if (run_.resultCount() > 0 && run_.result()) {
    // Code 100: the program's console log.
    showFailure(*run_.result());
  }
  // Any other end leaves the UI client view up until the process ends.
}

void RunView::showFailure(const QString& text) {
  ended_ = true;
  showScreen(makeErrorScreen(QStringLiteral("Error running app"), text));
}
