/*
 * Centres the first window in the free area; 1920x1080 without a last size gives 1536x864, capped
 * to 1280x800.
 */
#include "ui/screens/first_window_geometry.h"

QRect firstWindowGeometry(const QRect& available, std::optional<QSize> lastSize) {
  const QSize size = lastSize ? lastSize->boundedTo(available.size())
                              : (available.size() * 0.8).boundedTo(kLargestFirstSize);
  QRect geometry(QPoint(), size);
  geometry.moveCenter(available.center());
  return geometry;
}
