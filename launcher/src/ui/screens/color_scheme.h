#pragma once

#include <QPalette>
#include <QString>

#include <optional>

// The light or dark look the user may choose for the launcher's window when
// the desktop does not say (a bare X server, a desktop without a Qt theme).
enum class ColorScheme { kLight, kDark };

// The environment variable that chooses it: "dark" or "light"; unset, the
// window follows the desktop.
inline constexpr char kColorSchemeVariable[] = "ORVEL_COLOR_SCHEME";

// The scheme a setting names ("dark" or "light", any case, spaces around
// ignored); nothing for an empty or unknown value.
std::optional<ColorScheme> parseColorScheme(const QString& value);

// The palettes of the two schemes, for the Fusion style, which draws every
// widget from its palette.
QPalette lightPalette();
QPalette darkPalette();

// Gives the whole application the Fusion style and the scheme's palette.
// Called before the first widget is made.
void applyColorScheme(ColorScheme scheme);
