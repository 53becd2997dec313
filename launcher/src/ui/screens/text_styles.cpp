/*
 * Derives both styles from a copy of the base font, replacing only its size, weight and letter
 * spacing.
 */
#include "ui/screens/text_styles.h"

namespace text_styles {

namespace {
QFont styled(const QFont& base, int pixelSize, QFont::Weight weight, qreal letterSpacing) {
  QFont font(base);
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  // Absolute spacing adds pixels between letters, rather than a percentage of their width.
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}
}  // namespace

QFont mediumTitle(const QFont& base) { return styled(base, 16, QFont::Medium, 0.15); }

QFont smallBody(const QFont& base) { return styled(base, 12, QFont::Normal, 0.4); }

}  // namespace text_styles
