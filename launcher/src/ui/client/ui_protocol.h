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

// The version this view speaks. It also shows programs that speak
// version 1, which has no window, dialog or close messages.
inline constexpr int kVersion = 2;
inline constexpr int kOldestVersion = 1;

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
// Window settings: title, size, icon, menu, shortcuts, close confirmation.
struct Window {
  QJsonObject props;
};
// A dialog to show; its answer goes back as an "answer" event with its id.
struct Dialog {
  QString id;
  QString kind;
  QJsonObject props;
};
// The program's answer to a close request, or its own wish to close.
struct Close {
  bool allow = true;
};
// A file or link to open with the desktop's program for it; the answer
// goes back as an "answer" event with the id, when there is one.
struct Open {
  QString id;
  QString target;
};
// A fault in the program (a failed handler or update) to name in the window.
struct ProgramError {
  QString text;
};
struct Error {
  QString text;  // what was wrong with the line
};
using ServerMessage =
    std::variant<Hello, Page, Update, Error, Busy, Window, Dialog, Close, ProgramError, Open>;

ServerMessage parseServerMessage(const QByteArray& line);

// View to program, each without its line end.
QByteArray helloLine();
QByteArray eventLine(const QString& id, const QString& event, const QJsonValue& value);
// Whether the palette is light or dark; sent after the hello and on changes.
QByteArray themeLine(bool dark);

}  // namespace ui_protocol
