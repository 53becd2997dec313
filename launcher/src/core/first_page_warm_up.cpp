#include "core/first_page_warm_up.h"

#include <QApplication>
#include <QFontMetrics>

void warmUpForFirstPage() {
  // The first text measured reads the font configuration and opens the
  // default font: some milliseconds, which the first page then need not wait.
  static_cast<void>(QFontMetrics(QApplication::font()).height());
}
