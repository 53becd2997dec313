#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

#include "fileio/unique_fd.h"

class QSocketNotifier;

// A Unix-domain stream server on the UI thread's event loop. The socket file
// is private to the user (mode 0600), and a peer running as another user is
// dropped at once: its bytes are never read and its end is not reported.
class CallbackServer : public QObject {
 public:
  explicit CallbackServer(QObject* parent = nullptr);
  ~CallbackServer() override;
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // Deletes whatever file is at path, then binds and listens there. A
  // relative path resolves against the current directory. Throws StepError.
  void listen(const QString& path);
  // Stops accepting connections; open connections go on.
  void close();
  // Handles at once what the event loop would handle next: pending
  // connections, bytes already sent and connections already ended.
  void drain();

  // A peer connected: its socket address ("" for an unnamed peer) and port.
  std::function<void(const QString& address, int port)> onConnection;
  // Bytes arrived on any connection.
  std::function<void(const QByteArray& bytes)> onData;
  // A connection ended or failed; it is closed already.
  std::function<void()> onConnectionEnd;

 private:
  struct Connection {
    tonalyx::UniqueFd socket;
    QSocketNotifier* notifier = nullptr;  // owned by this server
  };

  void acceptPending();
  void readFrom(int fd);
  void endConnection(int fd);

  tonalyx::UniqueFd listenSocket_;
  QSocketNotifier* acceptNotifier_ = nullptr;
  std::vector<Connection> connections_;
};
