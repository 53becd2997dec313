/*
 * Turns a colour name into a colour in three ways: fixed light or dark shades for status names,
 * palette roles for interface names, and Qt's own parser for the rest.
 */
#include "ui/client/named_colors.h"

bool isDarkPalette(const QPalette& palette) {
  // Lightness runs from 0 to 255, so 127 is dark and 128 is light.
  return palette.color(QPalette::Window).lightness() < 128;
}

QColor namedColor(const QString& name, const QPalette& palette) {
  const bool dark = isDarkPalette(palette);
  // Status colours with enough contrast on the palette's own background.
  if (name == QLatin1String("error")) {
    return dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xc6, 0x28, 0x28);
  }
  if (name == QLatin1String("warning")) {
    return dark ? QColor(0xff, 0xcc, 0x80) : QColor(0xa8, 0x4b, 0x00);
  }
  if (name == QLatin1String("success")) {
    return dark ? QColor(0xa5, 0xd6, 0xa7) : QColor(0x1b, 0x5e, 0x20);
  }
  if (name == QLatin1String("primary")) {
    return palette.color(QPalette::Highlight);
  }
  if (name == QLatin1String("on_primary")) {
    return palette.color(QPalette::HighlightedText);
  }
  if (name == QLatin1String("surface")) {
    return palette.color(QPalette::Base);
  }
  if (name == QLatin1String("on_surface")) {
    return palette.color(QPalette::Text);
  }
  if (name == QLatin1String("background")) {
    return palette.color(QPalette::Window);
  }
  if (name == QLatin1String("muted")) {
    return palette.color(QPalette::PlaceholderText);
  }
  // The names above match in lower case only: "Error" gets here and gives an invalid colour, since
  // Qt has no such name.
  return QColor::fromString(name);
}
