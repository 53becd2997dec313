#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <variant>

// The messages between the UI client view and the program's UI server: one
// JSON object per line, each with a "type". The format is described for
// program authors in docs/ui-protocol.md.
namespace ui_protocol {

inline constexpr int kVersion = 1;

// Program to view.
struct Hello {
  int version = 0;
};
struct Page {
  QJsonObject root;              // the control tree
  std::optional<QString> title;  // the window title
};
struct Update {
  QString id;
  QJsonObject props;
};
// Another view is already showing the program: this one must not retry.
struct Busy {
  QString text;
};
struct Error {
  QString text;  // what was wrong with the line
};
using ServerMessage = std::variant<Hello, Page, Update, Error, Busy>;

ServerMessage parseServerMessage(const QByteArray& line);

// View to program, each without its line end.
QByteArray helloLine();
QByteArray eventLine(const QString& id, const QString& event, const QJsonValue& value);

}  // namespace ui_protocol
