#pragma once

#include "PlainText_p.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

inline constexpr int kPopUpPadding = 4;
inline constexpr int kPopUpArrowGap = 3;
inline constexpr int kPopUpArrowWidth = 5;

// The field's button: a bevel with its text at the left and a small arrow at the right, drawn tighter
// than a push button so that it fits a frame as wide as its text and a little more.
class PopUpButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The plain text shown; QPushButton's own text would take '&' as a mnemonic. `choice` says whether
    // it is the marked item's label (a choice among the items) or the menu's title.
    void SetShown(const QString& text, bool choice)
    {
        const bool changed = text != fShown;
        const QString before = fShown;
        fShown = text;
        fChoice = choice;
        setText(menu_text(text));
        updateGeometry();
        update();
        if (changed && QAccessible::isActive()) {
            QAccessibleTextUpdateEvent event(this, 0, before, text);
            QAccessible::updateAccessibility(&event);
        }
    }
    const QString& Shown() const { return fShown; }
    // As drawn: on one line, a tab as a space, as the menu shows the item.
    QString Drawn() const
    {
        QString drawn = fShown;
        drawn.replace(QLatin1Char('\t'), QLatin1Char(' '));
        return drawn;
    }
    bool ShowsChoice() const { return fChoice; }

    QRect TextRect() const
    {
        return QRect(kPopUpPadding, 0, width() - 2 * kPopUpPadding - kPopUpArrowGap - kPopUpArrowWidth, height());
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        return QSize(2 * kPopUpPadding + metrics.horizontalAdvance(Drawn()) + kPopUpArrowGap + kPopUpArrowWidth,
            metrics.ascent() + metrics.descent() + 4);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
        const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
        const QColor text = palette().color(group, QPalette::ButtonText);
        painter.setPen(text);
        painter.drawText(TextRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, Drawn());
        // A small arrow pointing down, at the right.
        const int x = width() - kPopUpPadding - kPopUpArrowWidth;
        const int y = height() / 2 - 1;
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(text);
        const QPointF arrow[]
            = { QPointF(x, y), QPointF(x + kPopUpArrowWidth, y), QPointF(x + kPopUpArrowWidth / 2.0, y + 3) };
        painter.drawPolygon(arrow, 3);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(2, 2, -2, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    }

private:
    QString fShown;
    bool fChoice = false;
};
