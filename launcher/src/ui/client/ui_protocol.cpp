/*
 * Turns one line of JSON from the program into a typed ServerMessage, and builds the lines the
 * view sends back. parseServerMessage checks the outer shape, then picks a branch by "type"; the
 * longer checks sit in helpers that receive the whole message object. A line that fails a check
 * comes back as an Error whose text names the problem, so callers handle bad input as one more
 * variant alternative. No call depends on an earlier one, so any order the conversation needs is
 * up to the caller.
 */
#include "ui/client/ui_protocol.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace ui_protocol {

namespace {

// Text longer than `limit` is cut and marked with an ellipsis, so a 75-character type name shows
// as its first 60 characters plus the mark, inside the quotes.
QString quoted(const QString& text, qsizetype limit = 60) {
  return QLatin1Char('"') + (text.size() > limit ? text.left(limit) + QChar(0x2026) : text) +
         QLatin1Char('"');
}

ServerMessage parsePage(const QJsonObject& message) {
  const QJsonValue root = message.value(QLatin1String("root"));
  if (!root.isObject()) {
    return Error{QStringLiteral("\"page\" needs a \"root\" control object.")};
  }
  // The title starts as nullopt and stays so when it is absent or null, which keeps "no title
  // given" distinct from an empty title string.
  Page page{root.toObject(), std::nullopt};
  const QJsonValue title = message.value(QLatin1String("title"));
  if (title.isString()) {
    page.title = title.toString();
  } else if (!title.isUndefined() && !title.isNull()) {
    return Error{QStringLiteral("\"page\": \"title\" must be a string.")};
  }
  return page;
}

ServerMessage parseUpdate(const QJsonObject& message) {
  const QJsonValue id = message.value(QLatin1String("id"));
  if (!id.isString() || id.toString().isEmpty()) {
    return Error{QStringLiteral("\"update\" needs a non-empty \"id\" string.")};
  }
  const QJsonValue props = message.value(QLatin1String("props"));
  if (!props.isObject()) {
    return Error{QStringLiteral("\"update\" needs a \"props\" object.")};
  }
  return Update{id.toString(), props.toObject()};
}

ServerMessage parseDialog(const QJsonObject& message) {
  const QJsonValue id = message.value(QLatin1String("id"));
  if (!id.isString() || id.toString().isEmpty()) {
    return Error{QStringLiteral("\"dialog\" needs a non-empty \"id\" string.")};
  }
  static const QStringList kDialogKinds{QStringLiteral("message"), QStringLiteral("confirm"),
                                        QStringLiteral("open_file"), QStringLiteral("save_file"),
                                        QStringLiteral("choose_folder")};
  // A missing or non-string kind becomes an empty string here, which is not in the list, so the
  // check below refuses it too.
  const QString kind = message.value(QLatin1String("kind")).toString();
  if (!kDialogKinds.contains(kind)) {
    return Error{QStringLiteral("\"dialog\" needs a \"kind\": one of %1.")
                     .arg(kDialogKinds.join(QStringLiteral(", ")))};
  }
  // The props are the whole message, so they still hold "type", "id" and "kind" beside the
  // dialog's own settings.
  return Dialog{id.toString(), kind, message};
}

ServerMessage parseOpen(const QJsonObject& message) {
  const QJsonValue id = message.value(QLatin1String("id"));
  const QJsonValue target = message.value(QLatin1String("target"));
  if (!target.isString()) {
    return Error{QStringLiteral("\"open\" needs a \"target\" string: a path or a link.")};
  }
  // The id may be left out, which yields an empty Open::id, but an explicit null is refused
  // because it is not undefined.
  if (!id.isUndefined() && !id.isString()) {
    return Error{QStringLiteral("\"open\": \"id\" must be a string.")};
  }
  return Open{id.toString(), target.toString()};
}

}  // namespace

ServerMessage parseServerMessage(const QByteArray& line) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return Error{QStringLiteral("Not valid JSON (%1 at offset %2).")
                     .arg(parseError.errorString())
                     .arg(parseError.offset)};
  }
  // An array such as [1] is valid JSON and gets past the parser, so it has to be refused here.
  if (!document.isObject()) {
    return Error{QStringLiteral("A message must be a JSON object.")};
  }
  const QJsonObject message = document.object();
  const QJsonValue type = message.value(QLatin1String("type"));
  if (!type.isString()) {
    return Error{QStringLiteral("A message needs a \"type\" string.")};
  }

  const QString name = type.toString();
  if (name == QLatin1String("hello")) {
    const QJsonValue version = message.value(QLatin1String("version"));
    // toInt() gives 0 for a number that is not a whole int, so 2.5 is compared with 0 and refused,
    // while 2.0 passes as 2. The range is not checked: a version above kVersion still returns a
    // Hello.
    if (!version.isDouble() || version.toDouble() != version.toInt()) {
      return Error{QStringLiteral("\"hello\" needs a whole-number \"version\".")};
    }
    return Hello{version.toInt()};
  }
  if (name == QLatin1String("page")) {
    return parsePage(message);
  }
  if (name == QLatin1String("update")) {
    return parseUpdate(message);
  }
  if (name == QLatin1String("window")) {
    return Window{message};
  }
  if (name == QLatin1String("dialog")) {
    return parseDialog(message);
  }
  if (name == QLatin1String("open")) {
    return parseOpen(message);
  }
  if (name == QLatin1String("close")) {
    const QJsonValue allow = message.value(QLatin1String("allow"));
    if (!allow.isUndefined() && !allow.isBool()) {
      return Error{QStringLiteral("\"close\": \"allow\" must be true or false.")};
    }
    // Without "allow" the default applies, so a bare close message means yes.
    return Close{allow.toBool(true)};
  }
  if (name == QLatin1String("busy")) {
    // A missing, empty or non-string text falls back to the stock sentence instead of an Error, so
    // the busy state still reaches the view.
    const QString text = message.value(QLatin1String("text")).toString();
    return Busy{text.isEmpty() ? QStringLiteral("Another window is already showing this app.")
                               : text};
  }
  if (name == QLatin1String("error")) {
    const QJsonValue text = message.value(QLatin1String("text"));
    if (!text.isString()) {
      return Error{QStringLiteral("\"error\" needs a \"text\" string.")};
    }
    return ProgramError{text.toString()};
  }
  return Error{QStringLiteral("Unknown message type %1.").arg(quoted(name))};
}

QByteArray helloLine() {
  const QJsonObject hello{{QStringLiteral("type"), QStringLiteral("hello")},
                          {QStringLiteral("version"), kVersion}};
  // Compact output has no line breaks, and those inside strings are escaped, which keeps to one
  // message per line.
  return QJsonDocument(hello).toJson(QJsonDocument::Compact);
}

QByteArray eventLine(const QString& id, const QString& event, const QJsonValue& value) {
  QJsonObject message{{QStringLiteral("type"), QStringLiteral("event")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("event"), event}};
  // An undefined value leaves the "value" key out, while a null is sent as null, so the program
  // can tell the two apart.
  if (!value.isUndefined()) {
    message.insert(QStringLiteral("value"), value);
  }
  return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

QByteArray themeLine(bool dark) {
  const QJsonObject theme{{QStringLiteral("type"), QStringLiteral("theme")},
                          {QStringLiteral("dark"), dark}};
  return QJsonDocument(theme).toJson(QJsonDocument::Compact);
}

}  // namespace ui_protocol
