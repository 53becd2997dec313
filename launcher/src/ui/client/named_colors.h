#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

// Whether a palette is dark: its window background is darker than mid-grey.
bool isDarkPalette(const QPalette& palette);

// A colour by name: one of the palette's named colours ("primary",
// "on_primary", "error", "warning", "success", "surface", "on_surface",
// "background", "muted"), which follow light and dark palettes, or any
// colour Qt knows ("#3366cc", "gray"). Invalid for an unknown name.
QColor namedColor(const QString& name, const QPalette& palette);
