#pragma once

#include <interface/InterfaceDefs.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <cmath>

// Where a label starts, from the box's left edge.
inline constexpr int kBoxLabelLeft = 8;
inline constexpr int kBoxLabelGap = 2;

// A box's widget: its frame, with the label (text or a view) drawn over the top line. Display thread
// only.
class BoxWidget : public QWidget {
public:
    border_style fBorder = B_FANCY_BORDER;
    QString fLabel;
    QPointer<QWidget> fLabelView;

    // The height of the label (text or view); the frame's top line runs through its middle.
    int LabelHeight() const
    {
        if (!fLabelView.isNull())
            return fLabelView->height();
        if (!fLabel.isEmpty())
            return static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
        return 0;
    }

    QRect LabelRect() const
    {
        if (!fLabelView.isNull())
            return fLabelView->geometry();
        if (fLabel.isEmpty())
            return QRect();
        const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(fLabel)));
        return QRect(kBoxLabelLeft + kBoxLabelGap, 0, width, LabelHeight());
    }

protected:
    // The pixels on the rectangle's edge, filled: a line a pixel wide drawn with a pen lies half in the
    // pixels beside it at a scale of two, where a view next to the border covers that half.
    static void Outline(QPainter* painter, const QRect& box, const QColor& color)
    {
        painter->fillRect(QRect(box.left(), box.top(), box.width(), 1), color);
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), color);
        painter->fillRect(QRect(box.left(), box.top(), 1, box.height()), color);
        painter->fillRect(QRect(box.right(), box.top(), 1, box.height()), color);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int top = LabelHeight() / 2;
        const QRect frame = rect().adjusted(0, top, -1, -1);
        const QRect label = LabelRect();
        if (!label.isEmpty()) {
            // The line stops short of the label on both sides.
            QRegion clip(rect());
            clip -= QRegion(label.adjusted(-kBoxLabelGap, 0, kBoxLabelGap, 0));
            painter.setClipRegion(clip);
        }
        const QColor dark = palette().color(QPalette::Dark);
        const QColor light = palette().color(QPalette::Light);
        switch (fBorder) {
        case B_FANCY_BORDER:
            Outline(&painter, QRect(frame.topLeft(), frame.bottomRight()), dark);
            Outline(&painter, QRect(frame.topLeft() + QPoint(1, 1), frame.bottomRight() + QPoint(1, 1)), light);
            break;
        case B_PLAIN_BORDER:
            Outline(&painter, QRect(frame.topLeft(), frame.bottomRight() + QPoint(1, 1)), dark);
            break;
        case B_NO_BORDER:
            break;
        }
        painter.setClipping(false);
        if (fLabelView.isNull() && !fLabel.isEmpty()) {
            painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
            painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fLabel);
        }
    }
};
