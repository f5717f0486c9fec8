#pragma once

#include <interface/InterfaceDefs.h>
#include <support/String.h>

#include <QColor>
#include <QWidget>

#include <functional>

// The Qt side of BSlider, on the display thread only: it holds the slider's whole state and draws,
// from the top, the label, hash marks above the bar, the bar with its fill and thumb, hash marks
// below it and the limit labels under its ends. All of it fits in two text lines and 20 pixels.
// A change by the user (mouse or keys) is reported to the listener: `dragging` while the mouse is
// still down, then once more, not dragging, when the user is done.
class SliderWidget : public QWidget {
public:
    SliderWidget(int32 minimum, int32 maximum, thumb_style style, QWidget* parent = nullptr);

    int32 Value() const { return fValue; }
    // Clamps to the limits; reports nothing.
    void SetValue(int32 value);
    // A change asked for by an assistive tool, reported as the user's.
    void ChangeFromOutside(int32 value);
    int32 Minimum() const { return fMinimum; }
    int32 Maximum() const { return fMaximum; }
    void SetLimits(int32 minimum, int32 maximum);

    void SetLabel(const QString& label);
    void SetHashMarks(hash_mark_location where);
    hash_mark_location HashMarks() const { return fHashMarks; }
    void SetHashMarkCount(int32 count);
    int32 HashMarkCount() const { return fHashMarkCount; }
    void SetKeyIncrement(int32 increment) { fKeyIncrement = increment; }
    int32 KeyIncrement() const { return fKeyIncrement; }

    // The bytes are kept to be handed back unchanged; null means no label.
    void SetLimitLabels(const char* minLabel, const char* maxLabel);
    const char* MinLimitLabel() const { return fHasMinLabel ? fMinLabelBytes.String() : nullptr; }
    const char* MaxLimitLabel() const { return fHasMaxLabel ? fMaxLabelBytes.String() : nullptr; }

    void SetBarColor(rgb_color color);
    rgb_color BarColor() const { return fBarColor; }
    void SetFillColor(bool use, const rgb_color* color);
    bool UsesFillColor() const { return fUseFill; }
    rgb_color FillColor() const { return fFillColor; }
    void SetStyle(thumb_style style);
    thumb_style Style() const { return fStyle; }

    // Where the bar lies and where a value puts the thumb, in the widget's coordinates.
    QRect BarRect() const;
    int ThumbX(int32 value) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void SetListener(std::function<void(bool dragging)> listener) { fListener = std::move(listener); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int32 ValueAt(int x) const;
    // Sets the value as the user chose it and reports it when it changed.
    void ChangeByUser(int32 value, bool dragging);
    // Tells assistive tools that the value moved.
    void ValueChanged();
    int LabelHeight() const;
    void DrawThumb(QPainter& painter, int x, const QRect& bar) const;

    int32 fMinimum;
    int32 fMaximum;
    int32 fValue;
    thumb_style fStyle;
    QString fLabel;
    hash_mark_location fHashMarks = B_HASH_MARKS_NONE;
    int32 fHashMarkCount = 0;
    int32 fKeyIncrement = 1;
    bool fHasMinLabel = false;
    bool fHasMaxLabel = false;
    BString fMinLabelBytes;
    BString fMaxLabelBytes;
    QString fMinLabel;
    QString fMaxLabel;
    rgb_color fBarColor;
    rgb_color fFillColor;
    bool fUseFill = false;
    bool fDragging = false;
    int32 fValueAtPress = 0;
    std::function<void(bool dragging)> fListener;
};
