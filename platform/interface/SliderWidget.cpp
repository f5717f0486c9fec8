/*
 * Draws a horizontal slider and turns mouse, key and assistive input into an int32 value held
 * between two limits. BarRect() is the one source of horizontal geometry: ThumbX() maps a value
 * onto it and ValueAt() maps a pixel back, so painting and pointing agree. User input ends in
 * ChangeByUser(), which clamps, stores, repaints, tells assistive tools and calls the listener;
 * SetValue() does the same without the listener. A drag lives in fDragging and fValueAtPress from
 * press to release, and the release sends a closing report if the value differs from the one at
 * the press.
 */
#include "SliderWidget_p.h"

#include "Accessibility_p.h"
#include "PlainText_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// A slider as a screen reader reads it: its label and its value within the limits. The value is the
// user's to change here too, as with the keys.
class AccessibleSlider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleSlider(SliderWidget* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast has to happen here, where the type is known: the value interface is a second
        // base class, so its address differs from that of the object's first base.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text which) const override
    {
        if (which == QAccessible::Value)
            return QString::number(Slider()->Value());
        return QAccessibleWidget::text(which);
    }

    QVariant currentValue() const override { return Slider()->Value(); }
    // A variant that holds no number converts to 0 and is then clamped: with limits 10 to 20 it
    // sets 10.
    void setCurrentValue(const QVariant& value) override { Slider()->ChangeFromOutside(value.toInt()); }
    QVariant maximumValue() const override { return Slider()->Maximum(); }
    QVariant minimumValue() const override { return Slider()->Minimum(); }
    QVariant minimumStepSize() const override { return Slider()->KeyIncrement(); }

private:
    // The constructor accepts only a SliderWidget, so the cast down from QWidget holds.
    SliderWidget* Slider() const { return static_cast<SliderWidget*>(widget()); }
};

constexpr int kBarHeight = 6;
// Half the thumb's width; the bar keeps this much room at its ends so the thumb shows whole there.
constexpr int kThumbHalfWidth = 6;
// Length of a hash mark; the triangle thumb's reach below the bar is derived from it too.
constexpr int kHashLength = 4;

QColor to_qcolor(rgb_color color)
{
    // Alpha is not drawn: the callers' colours are opaque whatever their alpha says.
    return QColor(color.red, color.green, color.blue);
}

// The colour `part` of the way from `from` to `to`.
QColor mixed(const QColor& from, const QColor& to, double part)
{
    // Adding 0.5 before the cast rounds to the nearest step: from 0 to 255 with part 0.45 gives
    // 114.75, then 115.
    auto channel = [&](int a, int b) { return static_cast<int>(a + (b - a) * part + 0.5); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

QColor greyed(const QColor& color, const QColor& panel)
{
    // One third colour and two thirds panel, so a black text on a panel of 240 becomes 160.
    return QColor((color.red() + 2 * panel.red()) / 3, (color.green() + 2 * panel.green()) / 3,
        (color.blue() + 2 * panel.blue()) / 3);
}

} // namespace

// Takes the limits in either order. fValue and fFillColor start from other members, so fMinimum
// must stay declared before fValue, and fBarColor before fFillColor.
SliderWidget::SliderWidget(int32 minimum, int32 maximum, thumb_style style, QWidget* parent)
    : QWidget(parent)
    , fMinimum(std::min(minimum, maximum))
    , fMaximum(std::max(minimum, maximum))
    , fValue(fMinimum)
    , fStyle(style)
    , fBarColor(make_color(168, 168, 168))
    , fFillColor(fBarColor)
{
    setFocusPolicy(Qt::StrongFocus);
}

void SliderWidget::SetValue(int32 value)
{
    // std::clamp needs its lower bound not above the upper one; the constructor and SetLimits()
    // see to that by sorting the limits.
    value = std::clamp(value, fMinimum, fMaximum);
    if (value == fValue)
        return;
    fValue = value;
    update();
    ValueChanged();
}

void SliderWidget::ChangeFromOutside(int32 value)
{
    // Counts as one finished change, so the listener hears `false` at once.
    ChangeByUser(value, false);
}

void SliderWidget::ValueChanged()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(this, fValue);
    QAccessible::updateAccessibility(&event);
}

void SliderWidget::SetLimits(int32 minimum, int32 maximum)
{
    fMinimum = std::min(minimum, maximum);
    fMaximum = std::max(minimum, maximum);
    // The value may move to fit: 80 becomes 50 under limits 0 to 50. The listener is not told.
    fValue = std::clamp(fValue, fMinimum, fMaximum);
    update();
}

void SliderWidget::SetLabel(const QString& label)
{
    fLabel = label;
    // A label can widen the size hint, and having one at all moves the bar down, so the layout has
    // to ask again.
    updateGeometry();
    update();
}

void SliderWidget::SetHashMarks(hash_mark_location where)
{
    fHashMarks = where;
    updateGeometry();
    update();
}

void SliderWidget::SetHashMarkCount(int32 count)
{
    // A negative count means no marks. The height depends on where marks go, not on how many there
    // are, so a repaint is enough.
    fHashMarkCount = std::max<int32>(count, 0);
    update();
}

void SliderWidget::SetLimitLabels(const char* minLabel, const char* maxLabel)
{
    // The flags keep null apart from an empty string, since both are stored as "". An empty label
    // still reserves the row below the bar; two nulls do not.
    fHasMinLabel = minLabel != nullptr;
    fHasMaxLabel = maxLabel != nullptr;
    fMinLabelBytes = fHasMinLabel ? minLabel : "";
    fMaxLabelBytes = fHasMaxLabel ? maxLabel : "";
    fMinLabel = to_qstring(fMinLabelBytes);
    fMaxLabel = to_qstring(fMaxLabelBytes);
    updateGeometry();
    update();
}

void SliderWidget::SetBarColor(rgb_color color)
{
    fBarColor = color;
    update();
}

void SliderWidget::SetFillColor(bool use, const rgb_color* color)
{
    fUseFill = use;
    // Null keeps the colour set before, so the fill can be switched off and on without losing it.
    if (color != nullptr)
        fFillColor = *color;
    update();
}

void SliderWidget::SetStyle(thumb_style style)
{
    fStyle = style;
    update();
}

int SliderWidget::LabelHeight() const
{
    const QFontMetrics metrics = fontMetrics();
    return metrics.ascent() + metrics.descent();
}

QRect SliderWidget::BarRect() const
{
    // With a text height of 14, a label puts the bar at 17, and marks above it push it on to 22.
    int top = fLabel.isEmpty() ? 2 : LabelHeight() + 3;
    if (fHashMarks & B_HASH_MARKS_TOP)
        top += kHashLength + 1;
    const int left = kThumbHalfWidth + 1;
    // The lower bound of 2 keeps the rectangle valid when the widget is narrower than its two
    // margins.
    return QRect(left, top, std::max(width() - 2 * left, 2), kBarHeight);
}

int SliderWidget::ThumbX(int32 value) const
{
    const QRect bar = BarRect();
    // Equal limits would divide by zero below; the thumb then rests at the left end.
    if (fMaximum == fMinimum)
        return bar.left();
    // Converted to double before subtracting, because limits far apart could overflow int32. On a
    // bar from 7 with width 101 and limits 0 to 100, value 25 lands at 32.
    const double fraction = (static_cast<double>(value) - fMinimum) / (static_cast<double>(fMaximum) - fMinimum);
    return bar.left() + static_cast<int>(std::lround(fraction * (bar.width() - 1)));
}

int32 SliderWidget::ValueAt(int x) const
{
    const QRect bar = BarRect();
    // Clamping lets a drag run past either end of the bar and stay at that limit.
    const double fraction = std::clamp(static_cast<double>(x - bar.left()) / std::max(bar.width() - 1, 1), 0.0, 1.0);
    // The reverse of ThumbX(), rounded to the nearest value: on a bar from 7 with width 101 and
    // limits 0 to 10, pixel 36 gives 2.9, hence 3.
    const double value = fMinimum + fraction * (static_cast<double>(fMaximum) - fMinimum);
    return std::clamp(static_cast<int32>(std::llround(value)), fMinimum, fMaximum);
}

QSize SliderWidget::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    // Both limit labels share one row, and the 10 pixels keep them apart.
    const int limits = metrics.horizontalAdvance(fMinLabel) + metrics.horizontalAdvance(fMaxLabel) + 10;
    const int wide = std::max({ metrics.horizontalAdvance(fLabel), limits, 100 });
    return QSize(wide, minimumSizeHint().height());
}

QSize SliderWidget::minimumSizeHint() const
{
    // QRect::bottom() is the last row inside the bar, so one more is the first row below. Without
    // label, marks or triangle this gives 8, then 10, and a height of 11.
    int bottom = BarRect().bottom() + 1;
    bottom += (fHashMarks & B_HASH_MARKS_BOTTOM) || fStyle == B_TRIANGLE_THUMB ? kHashLength + 3 : 2;
    if (fHasMinLabel || fHasMaxLabel)
        bottom += LabelHeight();
    return QSize(2 * kThumbHalfWidth + 20, bottom + 1);
}

void SliderWidget::DrawThumb(QPainter& painter, int x, const QRect& bar) const
{
    // In the desktop's button colours, so that the thumb stands out in a dark theme as in a light one.
    const QColor panel = palette().color(QPalette::Window);
    const QColor button = palette().color(QPalette::Active, QPalette::Button);
    const QColor edge = mixed(palette().color(QPalette::Active, QPalette::ButtonText), button, 0.6);
    const QColor outline = hasFocus() ? to_qcolor(ui_color(B_KEYBOARD_NAVIGATION_COLOR)) : edge;
    const QColor face = isEnabled() ? button : greyed(button, panel);
    painter.setPen(QPen(isEnabled() ? outline : greyed(edge, panel), 1));
    painter.setBrush(face);
    // Only the triangle has slanted edges to smooth; the rectangle's straight ones stay sharp
    // without it.
    painter.setRenderHint(QPainter::Antialiasing, fStyle == B_TRIANGLE_THUMB);
    if (fStyle == B_TRIANGLE_THUMB) {
        // Its tip stands in the bar, pointing up at the value.
        const double tip = bar.top() + 2;
        const double base = bar.bottom() + kHashLength + 2.5;
        QPainterPath path;
        path.moveTo(x + 0.5, tip);
        path.lineTo(x + 0.5 + kThumbHalfWidth, base);
        path.lineTo(x + 0.5 - kThumbHalfWidth, base);
        path.closeSubpath();
        painter.drawPath(path);
    } else {
        // The pen adds a pixel to the width of 8, so the thumb covers x - 4 to x + 4 and is
        // centred on x.
        painter.drawRect(QRect(x - kThumbHalfWidth + 2, bar.top() - 3, 2 * kThumbHalfWidth - 4, bar.height() + 5));
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
}

void SliderWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor panel = palette().color(QPalette::Window);
    // Greyed by hand: the application's palette has one text colour for every state.
    const QColor active = palette().color(QPalette::Active, QPalette::WindowText);
    const QColor text = isEnabled() ? active : greyed(active, panel);
    const QFontMetrics metrics = fontMetrics();
    const QRect bar = BarRect();
    const int thumb = ThumbX(fValue);

    painter.setPen(text);
    if (!fLabel.isEmpty())
        painter.drawText(0, metrics.ascent(), fLabel);

    QColor barColor = to_qcolor(fBarColor);
    QColor fillColor = to_qcolor(fFillColor);
    QColor markColor = mixed(active, panel, 0.45);
    if (!isEnabled()) {
        barColor = greyed(barColor, panel);
        fillColor = greyed(fillColor, panel);
        markColor = greyed(markColor, panel);
    }
    painter.fillRect(bar, barColor);
    // Runs through the thumb's own column, hence the + 1. It comes after the bar and before the
    // outline, as each step paints over the last.
    if (fUseFill)
        painter.fillRect(QRect(bar.left(), bar.top(), thumb - bar.left() + 1, bar.height()), fillColor);
    painter.setPen(markColor);
    painter.setBrush(Qt::NoBrush);
    // The pen draws one pixel beyond the rectangle's size, so it is shrunk to keep the outline
    // inside the bar.
    painter.drawRect(bar.adjusted(0, 0, -1, -1));

    if (fHashMarkCount > 0) {
        for (int32 i = 0; i < fHashMarkCount; i++) {
            // A single mark stands in the middle, which also avoids dividing by zero; five marks
            // stand at 0, 0.25, 0.5, 0.75 and 1.
            const double fraction = fHashMarkCount == 1 ? 0.5 : static_cast<double>(i) / (fHashMarkCount - 1);
            const int x = bar.left() + static_cast<int>(std::lround(fraction * (bar.width() - 1)));
            if (fHashMarks & B_HASH_MARKS_TOP)
                painter.drawLine(x, bar.top() - kHashLength - 1, x, bar.top() - 2);
            if (fHashMarks & B_HASH_MARKS_BOTTOM)
                painter.drawLine(x, bar.bottom() + 2, x, bar.bottom() + kHashLength + 1);
        }
    }

    DrawThumb(painter, thumb, bar);

    if (fHasMinLabel || fHasMaxLabel) {
        painter.setPen(text);
        // Tied to the widget's bottom edge, not to the bar, so spare height opens up between them.
        const QRect limits(0, height() - LabelHeight(), width(), LabelHeight());
        painter.drawText(limits, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fMinLabel);
        painter.drawText(limits, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, fMaxLabel);
    }
}

void SliderWidget::ChangeByUser(int32 value, bool dragging)
{
    value = std::clamp(value, fMinimum, fMaximum);
    // Pointer moves that stay on the same value end here and are not reported again.
    if (value == fValue)
        return;
    fValue = value;
    update();
    ValueChanged();
    // Called last, so a listener that reads Value() gets the new value.
    if (fListener)
        fListener(dragging);
}

void SliderWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    fDragging = true;
    // Taken before the press moves the value, so that a plain click on the bar also counts as a
    // change at release.
    fValueAtPress = fValue;
    ChangeByUser(ValueAt(event->position().toPoint().x()), true);
}

void SliderWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (fDragging)
        ChangeByUser(ValueAt(event->position().toPoint().x()), true);
}

void SliderWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button does not end a drag.
    if (event->button() != Qt::LeftButton || !fDragging)
        return;
    ChangeByUser(ValueAt(event->position().toPoint().x()), true);
    fDragging = false;
    if (fValue != fValueAtPress && fListener)
        fListener(false);
}

void SliderWidget::keyPressEvent(QKeyEvent* event)
{
    // Saturating, so an increment near the int32 limits does not wrap.
    const auto step
        = [this](int64 delta) { return static_cast<int32>(std::clamp<int64>(fValue + delta, fMinimum, fMaximum)); };
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        // Widened before the sign changes, because the lowest int32 has no positive counterpart in
        // 32 bits.
        ChangeByUser(step(-static_cast<int64>(fKeyIncrement)), false);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        // Near the end the step shortens: from 98 with increment 5 and maximum 100 it gives 100.
        ChangeByUser(step(fKeyIncrement), false);
        break;
    case Qt::Key_Home:
        ChangeByUser(fMinimum, false);
        break;
    case Qt::Key_End:
        ChangeByUser(fMaximum, false);
        break;
    default:
        // Returns without accepting, so the base class decides what becomes of keys the slider
        // does not use.
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SliderWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        update();
    QWidget::changeEvent(event);
}

QAccessibleInterface* slider_accessible(QObject* object)
{
    // An object of another class gives null; otherwise the caller receives a newly allocated
    // interface.
    auto* slider = dynamic_cast<SliderWidget*>(object);
    return slider != nullptr ? new AccessibleSlider(slider) : nullptr;
}
