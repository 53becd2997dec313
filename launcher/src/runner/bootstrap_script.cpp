#include "runner/bootstrap_script.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// The body of a double-quoted Python literal holding text: backslashes and
// double quotes escaped, and every control character written as \xNN, so
// that no text can end the literal, break the line or put a NUL in the
// script.
QString pythonLiteralBody(const QString& text) {
  QString body;
  body.reserve(text.size());
  for (const QChar c : text) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"')) {
      body += QLatin1Char('\\');
      body += c;
    } else if (c.category() == QChar::Other_Control) {
      body += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    } else {
      body += c;
    }
  }
  return body;
}

}  // namespace

QString bootstrapTemplate() {
  QFile resource(QStringLiteral(":/runner/bootstrap_template.py"));
  if (!resource.open(QIODevice::ReadOnly)) {
    qFatal("The bootstrap script resource is missing");
  }
  return QString::fromUtf8(resource.readAll());
}

QString argumentListText(const QStringList& arguments) {
  QStringList literals;
  for (const QString& argument : arguments) {
    literals.append(QLatin1Char('"') + pythonLiteralBody(argument) + QLatin1Char('"'));
  }
  if (literals.isEmpty()) {
    literals.append(QStringLiteral("\"\""));
  }
  return QLatin1Char('[') + literals.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString consoleLogLiteral(const QString& path) { return pythonLiteralBody(path); }

QString fillBootstrapScript(const QString& scriptTemplate, const QString& consoleLogPath,
                            const QString& moduleName, const QString& argumentList) {
  // One pass over the template: a value that happens to contain a
  // placeholder's name is never rewritten by a later replacement.
  static const QRegularExpression kPlaceholder(
      QStringLiteral(R"(\{(?:outLogFilename|module_name|argv)\})"));
  const QString consoleLog = consoleLogLiteral(consoleLogPath);
  QString script;
  script.reserve(scriptTemplate.size() + consoleLog.size() + argumentList.size());
  qsizetype copied = 0;
  for (const QRegularExpressionMatch& match : kPlaceholder.globalMatch(scriptTemplate)) {
    script += QStringView(scriptTemplate).mid(copied, match.capturedStart() - copied);
    const QStringView name = match.capturedView();
    if (name == QLatin1String("{outLogFilename}")) {
      script += consoleLog;
    } else if (name == QLatin1String("{module_name}")) {
      script += moduleName;
    } else {
      script += argumentList;
    }
    copied = match.capturedEnd();
  }
  script += QStringView(scriptTemplate).mid(copied);
  return script;
}
