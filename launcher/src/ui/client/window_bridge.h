#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QMenuBar;
class QShortcut;
class QWidget;

// What the program may ask of the window around its page: title, size,
// icon, a menu bar and shortcuts, dialogs, and a say in closing the window.
// Closing is the window's own close (the launcher ends with it); when the
// program has asked to confirm it, the close waits for the program's answer
// for at most kCloseAnswerTime.
class WindowBridge : public QObject {
  Q_OBJECT
 public:
  static constexpr int kCloseAnswerTime = 5000;  // ms

  using SendEvent =
      std::function<void(const QString& id, const QString& event, const QJsonValue& value)>;

  WindowBridge(QWidget* view, QMenuBar* menuBar, std::optional<QString> assetsFolder,
               SendEvent send);

  // The program's connection came or went.
  void setConnected(bool connected);
  void applyWindow(const QJsonObject& props);
  void showDialog(const QString& id, const QString& kind, const QJsonObject& props);
  void answerClose(bool allow);

  // Waiting for the program's answer to a close request.
  bool closePending() const { return closeTimer_.isActive(); }

 signals:
  void problem(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyMenu(const QJsonValue& menus);
  void applyShortcuts(const QJsonValue& shortcuts);
  void applyIcon(const QString& source);
  void updateQuitKey();
  void closeWindow();
  void watchWindow();

  QWidget* view_;
  QPointer<QWidget> watched_;  // the window whose close is intercepted
  QMenuBar* menuBar_;
  std::optional<QString> assetsFolder_;
  SendEvent send_;
  bool connected_ = false;
  bool confirmClose_ = false;
  bool closing_ = false;
  QTimer closeTimer_;
  QShortcut* quitKey_;
  QList<QPointer<QShortcut>> shortcuts_;
  QList<QKeySequence> programKeys_;  // taken by the program's menu and shortcuts
};
