#pragma once

#include <QRect>

#include <optional>

// Where the launcher's window first appears on a screen whose free area
// (without panels and docks) is `available`, centred: the size it had last
// time, or else 80 % of that area, at most kLargestFirstSize; never larger
// than the area, so that the frame and the bottom of the page stay in sight.
inline constexpr QSize kLargestFirstSize{1280, 800};
QRect firstWindowGeometry(const QRect& available, std::optional<QSize> lastSize = {});
