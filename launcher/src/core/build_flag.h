#pragma once

#include <QString>

// Reads a build-time flag text as a boolean: "true" in any letter case is
// true; every other text, "False" included, is false.
bool readBuildFlag(const QString& text);
