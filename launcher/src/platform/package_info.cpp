/*
 * Returns the name the build supplies as a string macro.
 */
#include "platform/package_info.h"

#ifndef LAUNCHER_PACKAGE_NAME
#error "LAUNCHER_PACKAGE_NAME is set by the build"
#endif

QString BuildPackageInfo::packageName() { return QStringLiteral(LAUNCHER_PACKAGE_NAME); }
