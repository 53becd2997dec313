#pragma once

// The program's end of the UI protocol for the GoogleTest tests of the view:
// a socket server in a temporary folder, one view at a time, with the
// view's lines read in the event loop.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <memory>

#include "ui/client/ui_client_options.h"

class ProgramSide {
 public:
  static constexpr int kWait = 5000;  // ms

  ProgramSide() { server_.listen(folder_.filePath(QStringLiteral("ui.sock"))); }

  // Options for a view that connects here.
  UiClientOptions viewOptions() const {
    UiClientOptions options;
    options.pageAddress = server_.fullServerName();
    return options;
  }

  // Takes the view's connection, reads its hello and says this program's.
  bool accept() {
    waitUntil([this] { return server_.hasPendingConnections(); });
    view_.reset(server_.nextPendingConnection());
    if (!view_ || next().value(QLatin1String("type")).toString() != QLatin1String("hello")) {
      return false;
    }
    send(R"({"type":"hello","version":2})");
    return true;
  }

  // Runs the event loop until `done()` holds or the time is up.
  template <class Done>
  static bool waitUntil(Done done) {
    QDeadlineTimer deadline(kWait);
    while (!done() && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
  }

  void send(const QByteArray& line) {
    view_->write(line + '\n');
    view_->flush();
  }

  // The view's next message other than its theme, or an empty object when
  // none came in time.
  QJsonObject next() {
    QDeadlineTimer deadline(kWait);
    while (!deadline.hasExpired()) {
      if (!view_->canReadLine()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        continue;
      }
      const QJsonObject message = QJsonDocument::fromJson(view_->readLine()).object();
      if (message.value(QLatin1String("type")).toString() != QLatin1String("theme")) {
        return message;
      }
    }
    return {};
  }

 private:
  QTemporaryDir folder_;
  QLocalServer server_;
  std::unique_ptr<QLocalSocket> view_;
};
