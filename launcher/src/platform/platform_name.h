#pragma once

#include <QString>

// The lowered name of the platform the launcher runs on: "macos", "linux", ...
QString platformName();
