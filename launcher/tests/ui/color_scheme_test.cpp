// The colour scheme a user chooses: how the setting is read, and palettes
// whose text stays readable.
#include <QApplication>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "ui/client/named_colors.h"
#include "ui/screens/color_scheme.h"
#include "ui_test_registry.h"

namespace {

// WCAG's contrast ratio of a colour drawn on a background, 1 to 21; a
// translucent colour counts as blended with the background.
double contrast(const QColor& drawn, const QColor& b) {
  // Blending weighs each channel by alpha: black at alpha 0.5 on white becomes mid grey, about 0.5
  // per channel, and the ratio is then taken for that grey. An opaque colour comes through
  // unchanged.
  const double alpha = drawn.alphaF();
  const QColor a = QColor::fromRgbF(float(drawn.redF() * alpha + b.redF() * (1 - alpha)),
                                    float(drawn.greenF() * alpha + b.greenF() * (1 - alpha)),
                                    float(drawn.blueF() * alpha + b.blueF() * (1 - alpha)));
  auto luminance = [](const QColor& color) {
    // Channel values are gamma-encoded, so they are made linear before the weighted sum; the
    // weights add up to 1, which gives white a luminance of 1 and black 0.
    auto channel = [](double value) {
      return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // Putting the lighter one on top makes the order of the arguments irrelevant. White and black
  // give 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

class ColorSchemeTest : public QObject {
  Q_OBJECT
 private slots:
  void theSettingNamesAScheme_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("scheme");  // -1: none, the desktop's
    QTest::newRow("dark") << "dark" << int(ColorScheme::kDark);
    QTest::newRow("light") << "light" << int(ColorScheme::kLight);
    QTest::newRow("any case, spaces") << " Dark " << int(ColorScheme::kDark);
    QTest::newRow("unset") << "" << -1;
    QTest::newRow("unknown") << "sepia" << -1;
  }
  void theSettingNamesAScheme() {
    QFETCH(QString, value);
    QFETCH(int, scheme);
    const auto parsed = parseColorScheme(value);
    // An empty result is mapped to -1 so that both outcomes fit the one int column of the data
    // rows.
    QCOMPARE(parsed ? int(*parsed) : -1, scheme);
  }

  // Text, placeholder (muted) text, selected text and the named status
  // colours keep at least 4.5:1 against what they are drawn on.
  void palettesKeepTextReadable_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << lightPalette() << false;
    QTest::newRow("dark") << darkPalette() << true;
  }
  void palettesKeepTextReadable() {
    QFETCH(QPalette, palette);
    QFETCH(bool, dark);
    // Checks the dark/light test itself as well, since the named colours below are looked up for
    // this same palette.
    QCOMPARE(isDarkPalette(palette), dark);
    const QColor base = palette.color(QPalette::Base);
    const QColor window = palette.color(QPalette::Window);
    QVERIFY(contrast(palette.color(QPalette::Text), base) >= 4.5);
    QVERIFY(contrast(palette.color(QPalette::WindowText), window) >= 4.5);
    QVERIFY(contrast(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)) >= 4.5);
    QVERIFY(contrast(palette.color(QPalette::HighlightedText),
                     palette.color(QPalette::Highlight)) >= 4.5);
    // These colours can stand on a field's background or directly on the window, so each has to
    // reach the ratio on both.
    for (const char* name : {"muted", "error", "warning", "success"}) {
      const QColor color = namedColor(QString::fromLatin1(name), palette);
      QVERIFY2(contrast(color, base) >= 4.5, name);
      QVERIFY2(contrast(color, window) >= 4.5, name);
    }
  }

  void applyingASchemeSetsStyleAndPalette() {
    // Style and palette belong to the whole application, so they are saved here and put back for
    // whatever runs later in this process.
    const QString previousStyle = QApplication::style()->name();
    const QPalette previous = QApplication::palette();
    applyColorScheme(ColorScheme::kDark);
    const bool darkApplied = isDarkPalette(QApplication::palette());
    const QString style = QApplication::style()->name();
    applyColorScheme(ColorScheme::kLight);
    const bool lightApplied = !isDarkPalette(QApplication::palette());
    // A failing QVERIFY returns from the function at once. The results are therefore collected in
    // variables first and checked after the old look is restored.
    QApplication::setStyle(previousStyle);
    QApplication::setPalette(previous);
    QVERIFY(darkApplied);
    QVERIFY(lightApplied);
    QCOMPARE(style.toLower(), QStringLiteral("fusion"));
  }
};

UI_TEST_CLASS(ColorSchemeTest);
#include "color_scheme_test.moc"
