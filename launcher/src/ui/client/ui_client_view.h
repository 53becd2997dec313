#pragma once

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "ui/client/ui_client_options.h"

class ControlTree;
class ServerConnection;
class WindowBridge;

// Shows the user interface that the Python program serves on its UI socket.
// It connects by itself, retrying until the program's server accepts and
// again whenever the connection is lost; builds the page the program sends;
// and sends the user's clicks and edits back. Anything wrong with what the
// program sends is shown in a notice bar, never fatal.
class UiClientView : public QWidget {
  Q_OBJECT
 public:
  explicit UiClientView(UiClientOptions options, QWidget* parent = nullptr);

  const UiClientOptions& options() const { return options_; }
  ServerConnection* connection() const { return connection_; }
  ControlTree* controls() const { return tree_; }
  // The root widget of the program's page, or null before the first page.
  QWidget* page() const { return page_; }
  // The latest problem shown, empty when none is.
  QString problemText() const;
  // The connection notice shown after the connection was lost, or empty.
  QString connectionNotice() const;
  WindowBridge* windowBridge() const { return bridge_; }

  // A remark of the launcher's own while no page is shown (the program is
  // slow to serve), with a button that runs `action`. The first page hides it.
  void showLauncherNotice(const QString& text, const QString& actionLabel,
                          const std::function<void()>& action);
  QString launcherNotice() const;
  QToolButton* launcherNoticeButton() const { return launcherNoticeButton_; }

 signals:
  // The program's first page is in place, with what the program said about
  // the window in the same breath (its size and title).
  void firstPageShown();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void connected();
  void disconnected();
  void lineReceived(const QByteArray& line);
  void showProblem(const QString& text);
  void sendTheme();
  QWidget* makeStartupScreen();
  QWidget* makeNoticeBar(QLabel* label, bool dismissable);

  UiClientOptions options_;
  QStackedLayout* stack_;
  QWidget* pageFrame_;
  QPointer<QWidget> page_;
  QLabel* problemLabel_;
  QLabel* connectionLabel_;
  QLabel* launcherNoticeLabel_;
  QToolButton* launcherNoticeButton_;
  std::function<void()> launcherNoticeAction_;
  ControlTree* tree_;
  ServerConnection* connection_ = nullptr;
  WindowBridge* bridge_ = nullptr;
  bool versionRefused_ = false;
  bool firstPageAnnounced_ = false;
  int programVersion_ = 0;        // from the program's hello
  std::optional<bool> sentDark_;  // the theme last sent
};
