#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringList>

// One window dimension the program asked for (a width or height), checked
// against what makes a usable window on this screen: at least kSmallest
// pixels, at most the screen's available extent. A value out of range is
// brought into it and named in `problems`, so that the author learns why
// the window is not the size asked for.
struct CheckedExtent {
  int pixels = 0;
  QStringList problems;
};

inline constexpr int kSmallestWindowExtent = 100;

// `name` is the property ("width", "min_height", ...); `screenExtent` the
// available extent of the screen, or 0 when unknown (no upper limit then).
// `current` is kept when the value is not a number.
CheckedExtent checkWindowExtent(const char* name, const QJsonValue& value, int current,
                                int screenExtent, int smallest = kSmallestWindowExtent);
