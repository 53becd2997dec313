#include "runner/callback_server.h"

#include <QFile>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "core/step_error.h"

using tonalyx::UniqueFd;

namespace {

constexpr mode_t kSocketMode = 0600;

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// The kernel supplies the peer's user id, so the peer cannot choose it. If the query fails, the
// peer counts as another user.
bool sameUser(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
         credentials.uid == ::geteuid();
}

QString peerAddress(int fd) {
  sockaddr_un address{};
  socklen_t length = sizeof(address);
  // An unnamed peer has a length that ends before sun_path, and an abstract name starts with a
  // NUL; both give an empty address.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      length <= offsetof(sockaddr_un, sun_path) || address.sun_path[0] == '\0') {
    return {};
  }
  // The kernel need not end the path with a NUL, so the search for one is bounded by the returned
  // length.
  return QFile::decodeName(QByteArray(
      address.sun_path, static_cast<qsizetype>(::strnlen(
                            address.sun_path, length - offsetof(sockaddr_un, sun_path)))));
}

}  // namespace

CallbackServer::CallbackServer(QObject* parent) : QObject(parent) {}

CallbackServer::~CallbackServer() { close(); }

void CallbackServer::listen(const QString& path) {
  const QByteArray nativePath = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (nativePath.isEmpty() || static_cast<size_t>(nativePath.size()) >= sizeof(address.sun_path)) {
    throw StepError(QStringLiteral("Invalid socket path: ") + path);
  }
  std::memcpy(address.sun_path, nativePath.constData(), static_cast<size_t>(nativePath.size()));

  struct stat existing {};
  if (::lstat(nativePath.constData(), &existing) == 0) {
    if (::unlink(nativePath.constData()) != 0) {
      throw StepError(QStringLiteral("Unable to delete %1: %2").arg(path, systemError()));
    }
  } else if (errno != ENOENT) {
    throw StepError(QStringLiteral("Unable to check %1: %2").arg(path, systemError()));
  }

  UniqueFd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!server.valid()) {
    throw StepError(QStringLiteral("Unable to create a socket: ") + systemError());
  }
  const int fd = server.get();
  // Private to the user from the start, whatever the umask: on Linux the
  // socket file takes the mode of the socket's own inode (narrowed by the
  // umask) when bound, and the chmod after bind sets it exactly. Connections
  // are only accepted once listen() has run, after both.
  if (::fchmod(fd, kSocketMode) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(nativePath.constData(), kSocketMode) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    throw StepError(QStringLiteral("Unable to listen on %1: %2").arg(path, systemError()));
  }
  listenSocket_ = std::move(server);
  acceptNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);  // owned by this
  connect(acceptNotifier_, &QSocketNotifier::activated, this, [this] { acceptPending(); });
}

void CallbackServer::close() {
  if (acceptNotifier_ != nullptr) {
    // The notifier is switched off before its descriptor closes, since the system may hand the
    // same number out again. deleteLater allows a call from inside the notifier's own signal.
    acceptNotifier_->setEnabled(false);
    acceptNotifier_->deleteLater();
    acceptNotifier_ = nullptr;
  }
  listenSocket_.reset();
}

// Accepting comes first, so that bytes from a peer that has only just connected are read in the
// same call.
void CallbackServer::drain() {
  if (listenSocket_.valid()) {
    acceptPending();
  }
  // Reading may end a connection, which removes it from the list.
  std::vector<int> open;
  for (const Connection& connection : connections_) {
    open.push_back(connection.socket.get());
  }
  for (const int fd : open) {
    // A callback run by an earlier read may have ended this connection meanwhile.
    const bool stillOpen = std::any_of(connections_.begin(), connections_.end(),
                                       [fd](const Connection& c) { return c.socket.get() == fd; });
    if (stillOpen) {
      readFrom(fd);
    }
  }
}

void CallbackServer::acceptPending() {
  for (;;) {
    UniqueFd peer(::accept4(listenSocket_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!peer.valid()) {
      return;  // nothing pending (or the peer gave up)
    }
    if (!sameUser(peer.get())) {
      continue;  // closed unread
    }
    const int fd = peer.get();
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);  // owned by this
    connections_.push_back({std::move(peer), notifier});
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readFrom(fd); });
    if (onConnection) {
      onConnection(peerAddress(fd), 0);
    }
  }
}

// Reads until nothing is waiting. The pieces do not follow the sender's writes: 5000 waiting bytes
// can reach onData as 4096 and then 904.
void CallbackServer::readFrom(int fd) {
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
      if (onData) {
        onData(QByteArray(buffer.data(), static_cast<qsizetype>(count)));
      }
      continue;
    }
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    }
    // End of stream, or an error: either way the connection is over.
    endConnection(fd);
    return;
  }
}

void CallbackServer::endConnection(int fd) {
  const auto found =
      std::find_if(connections_.begin(), connections_.end(),
                   [fd](const Connection& connection) { return connection.socket.get() == fd; });
  // A descriptor that is no longer listed is ignored, so an end is not reported twice.
  if (found == connections_.end()) {
    return;
  }
  found->notifier->setEnabled(false);
  found->notifier->deleteLater();
  connections_.erase(found);  // closes the socket
  // Called last, when the list no longer holds the connection, so the callback may call close or
  // drain.
  if (onConnectionEnd) {
    onConnectionEnd();
  }
}
