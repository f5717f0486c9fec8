#pragma once

class QPalette;

// Makes ui_color answer with the desktop's colours from now on: the application's palette, which Qt
// takes from the desktop's theme (qt6ct, KDE's colour scheme, ...). Display thread.
void take_desktop_colors(const QPalette& palette);
