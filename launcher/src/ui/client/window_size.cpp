/*
 * Brings a requested window dimension into the range from smallest to the screen's extent and says
 * in words what it changed.
 */
#include "ui/client/window_size.h"

#include <cmath>

namespace {

constexpr double kLargest = 100000;

}  // namespace

CheckedExtent checkWindowExtent(const char* name, const QJsonValue& value, int current,
                                int screenExtent, int smallest) {
  const QString property = QString::fromLatin1(name);
  if (!value.isDouble() || !std::isfinite(value.toDouble())) {
    return {current, {QStringLiteral("Window %1 must be a number of pixels.").arg(property)}};
  }
  const double asked = value.toDouble();
  if (asked < smallest) {
    return {smallest,
            {QStringLiteral("Window %1 %2 is below %3 pixels; %3 is used.")
                 .arg(property)
                 .arg(asked)
                 .arg(smallest)}};
  }
  // The upper limit never falls below smallest, even on a tiny screen. With 1920 available, 2500
  // becomes 1920 with a problem, and 640.5 passes and rounds to 641.
  const int largest = screenExtent > 0 ? std::max(screenExtent, smallest) : int(kLargest);
  if (asked > largest) {
    return {largest,
            {QStringLiteral("Window %1 %2 is larger than the screen (%3 pixels); %3 is "
                            "used.")
                 .arg(property)
                 .arg(asked)
                 .arg(largest)}};
  }
  return {static_cast<int>(std::lround(asked)), {}};
}
