#include "ui/client/server_connection.h"

#include <QFile>
#include <QLocalSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "fileio/unique_fd.h"

using tonalyx::UniqueFd;

ServerConnection::ServerConnection(ServerAddress address, QObject* parent)
    : QObject(parent), address_(std::move(address)) {
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, &ServerConnection::attempt);
}

ServerConnection::~ServerConnection() {
  // Sockets are children of this object; close them quietly, without the
  // disconnect handling that would schedule another attempt.
  for (QIODevice* device : {pending_.data(), socket_.data()}) {
    if (device) {
      device->disconnect(this);
    }
  }
}

void ServerConnection::setRetryDelays(std::chrono::milliseconds first,
                                      std::chrono::milliseconds last) {
  firstDelay_ = first;
  lastDelay_ = std::max(first, last);
  nextDelay_ = first;
}

void ServerConnection::start() {
  stopped_ = false;
  nextDelay_ = firstDelay_;
  sinceStart_.start();
  attempt();
}

void ServerConnection::stop() {
  stopped_ = true;
  retryTimer_.stop();
  for (QPointer<QIODevice>* device : {&pending_, &socket_}) {
    if (QIODevice* open = device->data()) {
      open->disconnect(this);
      open->close();
      open->deleteLater();
    }
    *device = nullptr;
  }
}

bool ServerConnection::sendLine(const QByteArray& line) {
  if (!socket_) {
    return false;
  }
  return socket_->write(line + '\n') == line.size() + 1;
}

void ServerConnection::attempt() {
  if (socket_ || pending_) {
    return;
  }
  if (address_.kind == ServerAddress::Kind::Tcp) {
    attemptTcp();
  } else {
    attemptUnixSocket();
  }
}

// The socket is connected by hand so that a relative path resolves against
// the current directory (the server binds it the same way) and any depth of
// folder works within the address size limit.
void ServerConnection::attemptUnixSocket() {
  const QByteArray path = QFile::encodeName(address_.path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= static_cast<qsizetype>(sizeof(addr.sun_path))) {
    emit unusable(QStringLiteral("The socket path \"%1\" is too long.").arg(address_.path));
    return;
  }
  std::memcpy(addr.sun_path, path.constData(), path.size());

  // Flags set one by one: socket() takes no type flags on every platform.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (!fd.valid()) {
    scheduleRetry();
    return;
  }
  ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    // No server yet (missing file, refused) or its backlog is full: try later.
    scheduleRetry();
    return;
  }
  auto socket = std::make_unique<QLocalSocket>();
  if (!socket->setSocketDescriptor(fd.get(), QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
    scheduleRetry();
    return;
  }
  fd.release();  // the socket owns it now
  socket->setParent(this);
  auto* connectedSocket = socket.release();  // owned by this object
  connect(connectedSocket, &QLocalSocket::disconnected, this, &ServerConnection::connectionLost);
  connect(connectedSocket, &QLocalSocket::errorOccurred, this, &ServerConnection::connectionLost);
  adopt(connectedSocket);
}

void ServerConnection::attemptTcp() {
  auto* socket = new QTcpSocket(this);
  pending_ = socket;
  connect(socket, &QTcpSocket::connected, this, [this, socket] {
    pending_ = nullptr;
    connect(socket, &QTcpSocket::disconnected, this, &ServerConnection::connectionLost);
    adopt(socket);
  });
  connect(socket, &QTcpSocket::errorOccurred, this, &ServerConnection::connectionLost);
  socket->connectToHost(address_.host, address_.port);
}

void ServerConnection::adopt(QIODevice* socket) {
  socket_ = socket;
  everConnected_ = true;
  nextDelay_ = firstDelay_;
  splitter_.reset();
  connect(socket, &QIODevice::readyRead, this, &ServerConnection::readAvailable);
  emit connected();
  readAvailable();  // bytes may have arrived with the connection
}

void ServerConnection::readAvailable() {
  // The socket may go away while a line is handled (a slot can end things).
  const QPointer<QIODevice> socket = socket_;
  while (socket && socket == socket_ && socket->bytesAvailable() > 0) {
    const LineSplitter::Result result = splitter_.feed(socket->readAll());
    for (int i = 0; i < result.droppedLines; ++i) {
      emit lineDropped();
    }
    for (const QByteArray& line : result.lines) {
      if (socket != socket_) {
        return;
      }
      emit lineReceived(line);
    }
  }
}

// Called for a failed attempt, an error or the end of a connection, perhaps
// more than once for the same socket.
void ServerConnection::connectionLost() {
  auto* device = qobject_cast<QIODevice*>(sender());
  if (!device || (device != socket_ && device != pending_)) {
    return;
  }
  const bool wasConnected = device == socket_;
  socket_ = nullptr;
  pending_ = nullptr;
  device->disconnect(this);
  device->deleteLater();
  if (wasConnected) {
    nextDelay_ = firstDelay_;
    emit disconnected();
  }
  scheduleRetry();
}

void ServerConnection::scheduleRetry() {
  if (stopped_ || retryTimer_.isActive()) {
    return;
  }
  const bool eager = !everConnected_ && !sinceStart_.hasExpired(kEagerPeriod.count());
  retryTimer_.start(eager ? std::min(kEagerDelay, nextDelay_) : nextDelay_);
  if (everConnected_) {
    nextDelay_ = std::min(nextDelay_ * 2, lastDelay_);
  }
}
