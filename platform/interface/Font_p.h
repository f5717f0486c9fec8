#pragma once

#include <interface/Font.h>

#include <QFont>

// Display thread only: the Qt font of a BFont, and a BFont for a Qt font.
QFont to_qfont(const BFont& font);
BFont from_qfont(const QFont& font);
// Display thread only: the pixels that stacked accents (Ǻ, Ṏ, Ấ) draw above the font's ascent.
int accent_room(const QFont& font);
// Display thread only: the font's size in pixels, a size in points taken at the screen's resolution.
float pixel_size(const QFont& font);
