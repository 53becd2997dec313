#include "runner/bootstrap_script.h"

#include <QFile>

QString bootstrapTemplate() {
  QFile resource(QStringLiteral(":/runner/bootstrap_template.py"));
  if (!resource.open(QIODevice::ReadOnly)) qFatal("The bootstrap script resource is missing");
  return QString::fromUtf8(resource.readAll());
}

QString argumentListText(const QStringList& arguments) {
  QStringList literals;
  for (QString argument : arguments) {
    argument.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    argument.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    literals.append(QLatin1Char('"') + argument + QLatin1Char('"'));
  }
  if (literals.isEmpty()) literals.append(QStringLiteral("\"\""));
  return QLatin1Char('[') + literals.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString consoleLogLiteral(const QString& path) {
  QString literal = path;
  literal.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  // A quote or line break in the path would otherwise end the literal and
  // break the script (or change what it does).
  literal.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  literal.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  literal.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  return literal;
}

QString fillBootstrapScript(QString scriptTemplate, const QString& consoleLogPath, const QString& moduleName,
                            const QString& argumentList) {
  scriptTemplate.replace(QStringLiteral("{outLogFilename}"), consoleLogLiteral(consoleLogPath));
  scriptTemplate.replace(QStringLiteral("{module_name}"), moduleName);
  scriptTemplate.replace(QStringLiteral("{argv}"), argumentList);
  return scriptTemplate;
}
