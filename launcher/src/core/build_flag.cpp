/*
 * Compares the whole lower-cased text, so surrounding spaces make it false.
 */
#include "core/build_flag.h"

bool readBuildFlag(const QString& text) { return text.toLower() == QLatin1String("true"); }
