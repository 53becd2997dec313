#pragma once

#include <QString>
#include <QStringList>

// The bootstrap script template, a resource of the launcher, with the
// placeholders "{outLogFilename}", "{module_name}" and "{argv}".
QString bootstrapTemplate();

// The argument list as Python list text: each argument a double-quoted
// literal with backslashes and double quotes escaped and control characters
// written as \xNN, joined with ","; an empty list gives [""].
QString argumentListText(const QStringList& arguments);

// The console log path as the body of a double-quoted Python literal, escaped
// as an argument is.
QString consoleLogLiteral(const QString& path);

// Fills in every placeholder of the template in one pass; the values are
// never searched for placeholders.
QString fillBootstrapScript(const QString& scriptTemplate, const QString& consoleLogPath,
                            const QString& moduleName, const QString& argumentList);
