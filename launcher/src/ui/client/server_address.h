#pragma once

#include <QString>

#include <variant>

// Where the UI client view connects. A text without a scheme is the path of
// a Unix-domain socket, relative to the current directory; "tcp://host:port"
// names a TCP server, which development tooling may use.
struct ServerAddress {
  enum class Kind { UnixSocket, Tcp };
  Kind kind = Kind::UnixSocket;
  QString path;  // UnixSocket
  QString host;  // Tcp
  quint16 port = 0;

  QString display() const;
};

// The address, or a text saying why it cannot be used.
std::variant<ServerAddress, QString> parseServerAddress(const QString& text);
