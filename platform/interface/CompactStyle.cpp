#include "CompactStyle_p.h"

#include "DesktopColors_p.h"
#include "View_p.h"

#include <interface/InterfaceDefs.h>

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// The font when the desktop names none: Qt's own default then is "Sans Serif" at 9 points.
QFont fallback_font()
{
    QFont font(QString::fromLatin1(kPlainFontFamily));
    font.setPixelSize(kPlainFontPixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool is_qt_default(const QFont& font)
{
    return font.family() == QStringLiteral("Sans Serif") && font.pixelSize() <= 0 && font.pointSizeF() == 9.0;
}

// The plain font: the desktop's (the platform theme's, as qt6ct or the desktop's own theme gives it).
QFont plain_font(const QFont& desktop)
{
    return is_qt_default(desktop) ? fallback_font() : desktop;
}

// Follows the desktop's theme while the application runs: its colours are taken again, and the views
// that showed the old panel colour get the new one. A new application font (qt6ct sets one once the
// event loop runs, and again when the user changes it) becomes the plain font; windows opened from then
// on lay out in it.
class DesktopWatch : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object != qApp)
            return false;
        if (event->type() == QEvent::ApplicationPaletteChange) {
            const rgb_color before = ui_color(B_PANEL_BACKGROUND_COLOR);
            take_desktop_colors(QApplication::palette());
            BViewPrivate::PanelColorChanged(before, ui_color(B_PANEL_BACKGROUND_COLOR));
        } else if (event->type() == QEvent::ApplicationFontChange) {
            const QFont wanted = plain_font(QApplication::font());
            if (QApplication::font() != wanted)
                QApplication::setFont(wanted);
        }
        return false;
    }
};

// WCAG's contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The edge of a check box or a radio button: the panel's colour moved towards its text's until it
// stands out by 3:1 at least, as a control's edge must (Fusion's is the panel darkened, which on a dark
// panel hardly shows).
QColor indicator_edge(const QPalette& palette, QPalette::ColorGroup group)
{
    const QColor panel = palette.color(group, QPalette::Window);
    const QColor text = palette.color(group, QPalette::WindowText);
    QColor edge = text;
    for (int step = 4; step <= 10; step++) {
        const double share = step / 10.0;
        edge = QColor::fromRgbF(static_cast<float>(panel.redF() + (text.redF() - panel.redF()) * share),
            static_cast<float>(panel.greenF() + (text.greenF() - panel.greenF()) * share),
            static_cast<float>(panel.blueF() + (text.blueF() - panel.blueF()) * share));
        if (contrast(edge, panel) >= 3.2)
            break;
    }
    return edge;
}

} // namespace

CompactStyle::CompactStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

int CompactStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_DefaultFrameWidth:
    case PM_ComboBoxFrameWidth:
    case PM_SpinBoxFrameWidth:
        return 1;
    case PM_ButtonMargin:
        return 4;
    case PM_ButtonDefaultIndicator:
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
        return 0;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 12;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 4;
    case PM_ScrollBarExtent:
        return static_cast<int>(B_V_SCROLL_BAR_WIDTH);
    case PM_MenuButtonIndicator:
        return 8;
    case PM_FocusFrameHMargin:
    case PM_FocusFrameVMargin:
        return 1;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect CompactStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    switch (element) {
    case SE_PushButtonContents:
    case SE_PushButtonFocusRect:
        return option->rect.adjusted(1, 1, -1, -1);
    default:
        return QProxyStyle::subElementRect(element, option, widget);
    }
}

QSize CompactStyle::sizeFromContents(
    ContentsType type, const QStyleOption* option, const QSize& contentsSize, const QWidget* widget) const
{
    switch (type) {
    case CT_PushButton:
        return QSize(contentsSize.width() + 2 * pixelMetric(PM_ButtonMargin) + 2, contentsSize.height() + 4);
    case CT_LineEdit:
        return contentsSize + QSize(2, 2);
    default:
        return QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    }
}

void CompactStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) || option == nullptr)
        return;
    const QPalette::ColorGroup group = (option->state & State_Enabled) != 0 ? QPalette::Active : QPalette::Disabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, element == PE_IndicatorRadioButton);
    painter->setPen(QPen(indicator_edge(option->palette, group), 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF edge = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorCheckBox)
        painter->drawRect(edge);
    else
        painter->drawEllipse(edge);
    painter->restore();
}

int CompactStyle::styleHint(
    StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* returnData) const
{
    switch (hint) {
    // Keys in labels are never mnemonics: the texts are the user's.
    case SH_UnderlineShortcut:
        return 0;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

void install_compact_look(QApplication* application)
{
    application->setStyle(new CompactStyle);

    // Before any font is set, the application's font is the platform theme's.
    QApplication::setFont(plain_font(QApplication::font()));

    // The colours stay the desktop's, so that a dark theme is followed; only the metrics are ours.
    take_desktop_colors(QApplication::palette());
    static DesktopWatch* watch = nullptr;
    if (watch == nullptr) {
        watch = new DesktopWatch;
        application->installEventFilter(watch);
    }
}
