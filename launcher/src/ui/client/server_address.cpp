/*
 * Sorts an address text into a socket path, a TCP host and port, or an error message, and formats
 * a parsed address for display.
 */
#include "ui/client/server_address.h"

#include <QRegularExpression>

QString ServerAddress::display() const {
  if (kind == Kind::Tcp) {
    return QStringLiteral("tcp://%1:%2").arg(host).arg(port);
  }
  return path;
}

std::variant<ServerAddress, QString> parseServerAddress(const QString& text) {
  if (text.isEmpty()) {
    return QStringLiteral("The page address is empty.");
  }
  static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*)://(.*)$"));
  const QRegularExpressionMatch match = scheme.match(text);
  if (!match.hasMatch()) {
    // Without "://" after a valid scheme, the whole text is a path, even one such as "tcp:80".
    return ServerAddress{ServerAddress::Kind::UnixSocket, text, {}, 0};
  }

  if (match.captured(1).compare(QStringLiteral("tcp"), Qt::CaseInsensitive) != 0) {
    return QStringLiteral("Unsupported page address \"%1\": use a socket path or tcp://host:port.")
        .arg(text);
  }
  // The host may be a bracketed IPv6 literal, so the port follows the last colon.
  const QString rest = match.captured(2);
  const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
  bool portOk = false;
  // "[::1]:8080" splits at colon 5 into "[::1]" and 8080, and the brackets are removed below.
  // Without a colon, portOk stays false and the address is refused.
  const uint port = colon > 0 ? rest.mid(colon + 1).toUInt(&portOk) : 0;
  QString host = colon > 0 ? rest.left(colon) : QString();
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
    host = host.mid(1, host.size() - 2);
  }
  // The range check lets the port fit quint16 without loss.
  if (host.isEmpty() || !portOk || port == 0 || port > 65535) {
    return QStringLiteral("Invalid page address \"%1\": expected tcp://host:port.").arg(text);
  }
  return ServerAddress{ServerAddress::Kind::Tcp, {}, host, static_cast<quint16>(port)};
}
