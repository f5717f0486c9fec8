#include "CompactStyle_p.h"

#include <InterfaceDefs.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QColor to_qcolor(rgb_color color)
{
    return QColor(color.red, color.green, color.blue);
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

    QFont font(QString::fromLatin1(kPlainFontFamily));
    font.setPixelSize(kPlainFontPixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);

    QPalette palette = application->style()->standardPalette();
    const QColor panel = to_qcolor(ui_color(B_PANEL_BACKGROUND_COLOR));
    palette.setColor(QPalette::Window, panel);
    palette.setColor(QPalette::Button, panel);
    palette.setColor(QPalette::WindowText, to_qcolor(ui_color(B_PANEL_TEXT_COLOR)));
    palette.setColor(QPalette::ButtonText, to_qcolor(ui_color(B_CONTROL_TEXT_COLOR)));
    palette.setColor(QPalette::Base, to_qcolor(ui_color(B_DOCUMENT_BACKGROUND_COLOR)));
    palette.setColor(QPalette::Text, to_qcolor(ui_color(B_DOCUMENT_TEXT_COLOR)));
    palette.setColor(QPalette::Highlight, to_qcolor(ui_color(B_CONTROL_HIGHLIGHT_COLOR)));
    QApplication::setPalette(palette);
}
