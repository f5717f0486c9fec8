#pragma once

#include <QProxyStyle>

class QApplication;

// The toolkit's look: Qt's Fusion style with small frames and paddings, so that controls show whole in
// the small frames windows give them (a text control one text line and 4 pixels high, a check box
// label as high as its text, buttons 21 pixels high). The font and the colours are the desktop's; a
// desktop that names no font gets a fixed one, so that layout and tests come out the same everywhere.
class CompactStyle : public QProxyStyle {
public:
    CompactStyle();

    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override;
    QSize sizeFromContents(
        ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
        QStyleHintReturn* returnData = nullptr) const override;
};

// The plain font's family and pixel size when the desktop names none.
constexpr const char* kPlainFontFamily = "DejaVu Sans";
constexpr int kPlainFontPixels = 11;

// Sets the style and the font of the application, and takes the desktop's colours for ui_color.
void install_compact_look(QApplication* application);
