#pragma once

#include <Font.h>

#include <QFont>

// Display thread only: the Qt font of a BFont, and a BFont for a Qt font.
QFont to_qfont(const BFont& font);
BFont from_qfont(const QFont& font);
