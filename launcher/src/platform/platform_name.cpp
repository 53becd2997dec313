/*
 * Fixes two names at compile time; other systems give Qt's lowered kernel type.
 */
#include "platform/platform_name.h"

#include <QSysInfo>

QString platformName() {
#if defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
  return QStringLiteral("linux");
#else
  return QSysInfo::kernelType().toLower();
#endif
}
