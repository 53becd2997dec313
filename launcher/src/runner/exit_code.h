#pragma once

#include <QString>

// The exit code in the text the program sent: trimmed, then an optional sign
// followed by decimal digits, or by hexadecimal digits after "0x". Any other
// text, the empty one included, or a number beyond 64 bits gives 0.
qint64 parseExitCode(const QString& text);
