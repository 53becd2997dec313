/*
 * Matches the text against one pattern and converts the digits apart from the sign, so "-0x1F"
 * gives -31.
 */
#include "runner/exit_code.h"

#include <QRegularExpression>

qint64 parseExitCode(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^([+-]?)(?:0x([0-9a-fA-F]+)|([0-9]+))$"));
  const QRegularExpressionMatch match = form.match(text.trimmed());
  if (!match.hasMatch()) {
    return 0;
  }
  const bool negative = match.captured(1) == QLatin1String("-");
  const bool hexadecimal = match.hasCaptured(2) && !match.captured(2).isEmpty();
  bool ok = false;
  const qint64 magnitude =
      hexadecimal ? match.captured(2).toLongLong(&ok, 16) : match.captured(3).toLongLong(&ok, 10);
  // The digits are converted without their sign, so even "-9223372036854775808" overflows and
  // gives 0.
  if (!ok) {
    return 0;
  }
  return negative ? -magnitude : magnitude;
}
