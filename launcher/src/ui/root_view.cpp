#include "ui/root_view.h"

#include "ui/run_view.h"
#include "ui/screens.h"
#include "ui/step_failure.h"
#include "ui/ui_client_view.h"

RootView::RootView(RootViewInputs inputs, QWidget* parent) : PageHost(parent), inputs_(std::move(inputs)) {
  showPage(makeBootOrBlankPage(inputs_.showAppBootScreen));
  connect(&prepareWatcher_, &QFutureWatcherBase::finished, this, &RootView::prepareFinished);
  prepareWatcher_.setFuture(inputs_.prepareResult);
}

void RootView::prepareFinished() {
  if (prepared_) return;  // the view only moves forward
  prepared_ = true;
  if (auto failure = stepFailure(inputs_.prepareResult)) {
    showPage(makeErrorPage(QStringLiteral("Error starting app"), *failure));
  } else if (inputs_.isDeveloperMode()) {
    showPage(new UiClientView(inputs_.uiClientOptions()));
  } else {
    showPage(new RunView(inputs_.runPythonApp, inputs_.uiClientOptions()));
  }
}
