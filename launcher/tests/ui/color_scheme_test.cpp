// The colour scheme a user chooses: how the setting is read, and palettes
// whose text stays readable.
#include <QApplication>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "qt_printers.h"
#include "ui/client/named_colors.h"
#include "ui/screens/color_scheme.h"

namespace {

// WCAG's contrast ratio of a colour drawn on a background, 1 to 21; a
// translucent colour counts as blended with the background.
double contrast(const QColor& drawn, const QColor& b) {
  // Mixing the channels by alpha gives the colour that ends up on screen: black at alpha 0.5 over
  // white becomes a mid grey of 0.5 per channel, while an opaque colour passes through unchanged.
  // The background's own alpha is ignored, so it has to be opaque.
  const double alpha = drawn.alphaF();
  const QColor a = QColor::fromRgbF(float(drawn.redF() * alpha + b.redF() * (1 - alpha)),
                                    float(drawn.greenF() * alpha + b.greenF() * (1 - alpha)),
                                    float(drawn.blueF() * alpha + b.blueF() * (1 - alpha)));
  // Relative luminance: the gamma-encoded channels are made linear first, then weighted by how
  // bright the eye sees them. The weights add up to 1, so white gives 1 and black 0.
  auto luminance = [](const QColor& color) {
    auto channel = [](double value) {
      return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The brighter one goes on top, so the ratio is at least 1 whichever way round the colours are.
  // The 0.05 also keeps black from dividing by zero: white on black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct SettingCase {
  const char* name;
  QString value;
  std::optional<ColorScheme> scheme;  // none: the desktop's
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages instead of its raw bytes.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class ColorSchemeSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ColorSchemeSettingTest, TheSettingNamesAScheme) {
  EXPECT_EQ(parseColorScheme(GetParam().value), GetParam().scheme);
}

// " Dark " needs both trimming and case folding to match. "sepia" must give no scheme at all
// rather than a default one. The lambda makes the names part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Values, ColorSchemeSettingTest,
                         ::testing::Values(SettingCase{"Dark", "dark", ColorScheme::kDark},
                                           SettingCase{"Light", "light", ColorScheme::kLight},
                                           SettingCase{"AnyCaseSpaces", " Dark ",
                                                       ColorScheme::kDark},
                                           SettingCase{"Unset", "", std::nullopt},
                                           SettingCase{"Unknown", "sepia", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PaletteCase {
  const char* name;
  // The function is kept, not its result, so the palette is made inside the running test.
  QPalette (*palette)();
  bool dark;
};

void PrintTo(const PaletteCase& c, std::ostream* os) { *os << c.name; }

class PaletteTest : public ::testing::TestWithParam<PaletteCase> {};

// Text, placeholder (muted) text, selected text and the named status
// colours keep at least 4.5:1 against what they are drawn on.
TEST_P(PaletteTest, KeepsTextReadable) {
  const QPalette palette = GetParam().palette();
  // Ties each palette to its kind, so two readable palettes that were swapped would still fail.
  EXPECT_EQ(isDarkPalette(palette), GetParam().dark);
  const QColor base = palette.color(QPalette::Base);
  const QColor window = palette.color(QPalette::Window);
  EXPECT_GE(contrast(palette.color(QPalette::Text), base), 4.5);
  EXPECT_GE(contrast(palette.color(QPalette::WindowText), window), 4.5);
  EXPECT_GE(contrast(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)), 4.5);
  EXPECT_GE(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)),
            4.5);
  // Status text may stand on an input's background or on the window's, so each colour has to pass
  // on both. The streamed name tells which one failed.
  for (const char* name : {"muted", "error", "warning", "success"}) {
    const QColor color = namedColor(QString::fromLatin1(name), palette);
    EXPECT_GE(contrast(color, base), 4.5) << name;
    EXPECT_GE(contrast(color, window), 4.5) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, PaletteTest,
                         ::testing::Values(PaletteCase{"Light", lightPalette, false},
                                           PaletteCase{"Dark", darkPalette, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ColorSchemeTest, ApplyingASchemeSetsStyleAndPalette) {
  // Style and palette belong to the whole application and would leak into later tests, so both are
  // remembered here and put back before anything is checked.
  const QString previousStyle = QApplication::style()->name();
  const QPalette previous = QApplication::palette();
  applyColorScheme(ColorScheme::kDark);
  const bool darkApplied = isDarkPalette(QApplication::palette());
  const QString style = QApplication::style()->name();
  applyColorScheme(ColorScheme::kLight);
  const bool lightApplied = !isDarkPalette(QApplication::palette());
  // The style goes back first, because changing the style can reset the application's palette; the
  // other way round the restored palette could be lost.
  QApplication::setStyle(previousStyle);
  QApplication::setPalette(previous);
  EXPECT_TRUE(darkApplied);
  EXPECT_TRUE(lightApplied);
  EXPECT_EQ(style.toLower(), QStringLiteral("fusion"));
}

}  // namespace
