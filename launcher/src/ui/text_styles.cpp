/*
 * Each function copies the given font and overrides only pixel size, weight and letter spacing, so
 * family and other attributes carry over.
 */
#include "ui/text_styles.h"

namespace text_styles {

QFont mediumTitle(const QFont& base) {
  QFont font(base);
  font.setPixelSize(16);
  font.setWeight(QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.15);
  return font;
}

QFont smallBody(const QFont& base) {
  QFont font(base);
  font.setPixelSize(12);
  font.setWeight(QFont::Normal);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  return font;
}

}  // namespace text_styles
