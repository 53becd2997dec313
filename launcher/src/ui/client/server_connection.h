#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>

#include "ui/client/line_splitter.h"
#include "ui/client/server_address.h"

// A line-based connection to the program's UI server that keeps itself up:
// it retries with a short, bounded back-off until the server accepts, and
// starts over whenever the connection is lost.
class ServerConnection : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kMaxLineLength = 16 * 1024 * 1024;
  // Most programs serve within their first second or two.
  static constexpr std::chrono::milliseconds kEagerDelay{2};
  static constexpr std::chrono::milliseconds kEagerPeriod{2000};

  explicit ServerConnection(ServerAddress address, QObject* parent = nullptr);
  ~ServerConnection() override;

  // Delays between attempts. Until the first connection is made, attempts
  // come every `first`, and more often still (kEagerDelay) in the first
  // kEagerPeriod after start(): the program's server is met as soon as it
  // listens, which is what the user waits for at start-up, and a failed
  // attempt on a missing socket costs one system call. After a lost
  // connection the delay doubles after each failure up to `last`. Set before
  // start().
  void setRetryDelays(std::chrono::milliseconds first, std::chrono::milliseconds last);

  void start();
  // Closes the connection and makes no further attempts.
  void stop();
  bool isConnected() const { return socket_ != nullptr; }
  // Sends one line; the line end is added. False when not connected.
  bool sendLine(const QByteArray& line);

 signals:
  void connected();
  void disconnected();
  void lineReceived(const QByteArray& line);
  void lineDropped();  // a line over kMaxLineLength was skipped
  // An address that no retry can reach, such as an over-long socket path.
  void unusable(const QString& reason);

 private:
  void attempt();
  void attemptUnixSocket();
  void attemptTcp();
  void adopt(QIODevice* socket);
  void readAvailable();
  void connectionLost();
  void scheduleRetry();

  ServerAddress address_;
  std::chrono::milliseconds firstDelay_{25};
  std::chrono::milliseconds lastDelay_{500};
  std::chrono::milliseconds nextDelay_{25};
  QTimer retryTimer_;
  QElapsedTimer sinceStart_;
  QPointer<QIODevice> pending_;  // a TCP socket still connecting
  QPointer<QIODevice> socket_;   // the open connection
  LineSplitter splitter_{kMaxLineLength};
  bool stopped_ = false;
  bool everConnected_ = false;
};
