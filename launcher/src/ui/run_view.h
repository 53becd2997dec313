#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QString>

#include <functional>
#include <optional>

#include "ui/client/ui_client_options.h"
#include "ui/screen_host.h"

// Follows the Python program's run: the UI client view while it runs, the
// "Error running app" screen when it reports failure or cannot be started.
class RunView : public ScreenHost {
  Q_OBJECT
 public:
  // Starts the run at once; this view is made once per process.
  RunView(const std::function<QFuture<std::optional<QString>>()>& runPythonApp,
          const UiClientOptions& uiClientOptions, QWidget* parent = nullptr);

 private:
  void runFinished();
  void showFailure(const QString& text);

  QFuture<std::optional<QString>> run_;
  QFutureWatcher<std::optional<QString>> runWatcher_;
  bool ended_ = false;
};
