#pragma once

#include <QRect>

// Where the launcher's window first appears on a screen whose free area
// (without panels and docks) is `available`: 80 % of that area, at most
// kLargestFirstSize, centred, so that the frame and the bottom of the page
// stay in sight on small screens.
inline constexpr QSize kLargestFirstSize{1280, 800};
QRect firstWindowGeometry(const QRect& available);
