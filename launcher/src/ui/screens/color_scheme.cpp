#include "ui/screens/color_scheme.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace {
constexpr char kStyleName[] = "Fusion";
// The selection colour of both schemes; white text on it reads at 5:1.
constexpr QColor kSelection(38, 110, 190);
}  // namespace

std::optional<ColorScheme> parseColorScheme(const QString& value) {
  const QString name = value.trimmed().toLower();
  if (name == QLatin1String("dark")) {
    return ColorScheme::kDark;
  }
  if (name == QLatin1String("light")) {
    return ColorScheme::kLight;
  }
  return std::nullopt;
}

QPalette lightPalette() {
  const std::unique_ptr<QStyle> style(QStyleFactory::create(QLatin1String(kStyleName)));
  QPalette palette = style ? style->standardPalette() : QPalette();
  // Deeper than Fusion's own selection blue and grey hint text, so that both
  // keep 4.5:1 contrast.
  palette.setColor(QPalette::Active, QPalette::Highlight, kSelection);
  palette.setColor(QPalette::Inactive, QPalette::Highlight, kSelection);
  palette.setColor(QPalette::PlaceholderText, QColor(100, 100, 106));
  return palette;
}

QPalette darkPalette() {
  // Grey rather than black surfaces, with text, selection and links that keep
  // at least 4.5:1 contrast on them; the bevel shades make Fusion's frames
  // and buttons visible on a dark window.
  const QColor window(45, 45, 48);
  const QColor text(232, 232, 232);
  const QColor disabledText(128, 128, 132);
  QPalette palette(window);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(30, 30, 32));
  palette.setColor(QPalette::AlternateBase, QColor(40, 40, 43));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::PlaceholderText, QColor(160, 160, 166));
  palette.setColor(QPalette::Button, QColor(58, 58, 62));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, QColor(255, 138, 128));
  palette.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, kSelection);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, QColor(110, 175, 255));
  palette.setColor(QPalette::LinkVisited, QColor(190, 150, 255));
  palette.setColor(QPalette::Light, QColor(80, 80, 85));
  palette.setColor(QPalette::Midlight, QColor(66, 66, 70));
  palette.setColor(QPalette::Mid, QColor(36, 36, 38));
  palette.setColor(QPalette::Dark, QColor(24, 24, 26));
  palette.setColor(QPalette::Shadow, QColor(10, 10, 10));
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 70, 74));
  palette.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(170, 170, 170));
  return palette;
}

void applyColorScheme(ColorScheme scheme) {
  QApplication::setStyle(QLatin1String(kStyleName));
  QApplication::setPalette(scheme == ColorScheme::kDark ? darkPalette() : lightPalette());
}
