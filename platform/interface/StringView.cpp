/*
 * Shows read-only text in a QLabel that can shorten it to fit. The view keeps the caller's bytes,
 * while the label keeps the whole text as a QString and works out from it what to show. Refit does
 * this work, and has to run after a change of text, width, font, wrapping or eliding.
 */
#include <interface/StringView.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <QEvent>
#include <QLabel>
#include <QResizeEvent>

namespace {

// A label that can end a text too long for its width in "…"; the whole text is then its tool tip and
// its accessible description.
class ElidingLabel : public QLabel {
public:
    void SetWhole(const QString& text)
    {
        fWhole = text;
        Refit();
    }

    void SetEliding(bool eliding)
    {
        fEliding = eliding;
        Refit();
    }

    void Refit()
    {
        // Starts from the whole text each time, so a label that grows gets back what was cut
        // before.
        QString shown = fWhole;
        if (fEliding && !wordWrap())
            shown = fontMetrics().elidedText(fWhole, Qt::ElideRight, contentsRect().width());
        else if (fEliding && !Fits(fWhole)) {
            // The longest start that fits its lines with "…" after it.
            qsizetype low = 0;
            qsizetype high = fWhole.size();
            while (low < high) {
                // Rounding up keeps the search moving: with low 6 and high 7, rounding down would
                // try 6 forever. If 6 of 10 characters fit, it tries 5, 8, 6 and 7 and ends at 6.
                // If none fit, low stays 0 and only "…" is shown.
                const qsizetype middle = (low + high + 1) / 2;
                if (Fits(Start(middle)))
                    low = middle;
                else
                    high = middle - 1;
            }
            shown = Start(low);
        }
        if (shown != text())
            setText(shown);
        const bool cut = shown != fWhole;
        // When the text fits again, the empty strings clear what an earlier cut left.
        setToolTip(cut ? plain_tool_tip(fWhole) : QString());
        setAccessibleDescription(cut ? fWhole : QString());
    }

private:
    QString fWhole;
    bool fEliding = false;

    // As a plain-text label with word wrap lays its text out.
    bool Fits(const QString& text) const
    {
        const QRect area = contentsRect();
        const int flags = static_cast<int>(alignment()) | Qt::TextWordWrap;
        // The rectangle is far taller than any label, so the measured height is that of the
        // wrapped text, not of the frame.
        return fontMetrics().boundingRect(QRect(0, 0, area.width(), 1 << 20), flags, text).height() <= area.height();
    }

    QString Start(qsizetype length) const
    {
        // A cut must not split a surrogate pair. In "ab" followed by an emoji and "c", a length of
        // 3 would keep half the emoji, so it becomes 2.
        if (length > 0 && length < fWhole.size() && fWhole.at(length - 1).isHighSurrogate())
            length--;
        return fWhole.left(length).trimmed() + QChar(0x2026);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Refit();
    }

    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            Refit();
    }
};

class StringViewPrivate : public BViewPrivate {
public:
    ElidingLabel* Label() const { return static_cast<ElidingLabel*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* label = new ElidingLabel;
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    }

    QSize PreferredSize() override { return Label()->sizeHint(); }
};

StringViewPrivate* impl(const BStringView* view)
{
    return static_cast<StringViewPrivate*>(view->Private());
}

} // namespace

BStringView::BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags, new StringViewPrivate)
{
    // Set here rather than in the initializers, because the label exists only once BView has been
    // built with its private part.
    SetText(text);
}

BStringView::~BStringView() = default;

void BStringView::SetText(const char* text)
{
    fText = BString(text != nullptr ? text : "");
    const QString shown = to_qstring(fText);
    display_run([&] { impl(this)->Label()->SetWhole(shown); });
}

void BStringView::SetAlignment(alignment align)
{
    display_run([&] {
        Qt::Alignment horizontal = align == B_ALIGN_RIGHT ? Qt::AlignRight
            : align == B_ALIGN_CENTER                     ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
        ElidingLabel* label = impl(this)->Label();
        // Only the horizontal part changes; the vertical part belongs to SetWrapping, which in
        // turn keeps the horizontal one.
        label->setAlignment(horizontal | (label->alignment() & Qt::AlignVertical_Mask));
    });
}

void BStringView::SetWrapping(bool wrap)
{
    display_run([&] {
        ElidingLabel* label = impl(this)->Label();
        label->setWordWrap(wrap);
        // Lines of text start at the top; one line sits in the middle of its frame.
        label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | (wrap ? Qt::AlignTop : Qt::AlignVCenter));
        // Wrapping decides how Refit shortens the text, and no resize need follow to trigger it.
        label->Refit();
    });
}

void BStringView::SetEliding(bool elide)
{
    display_run([&] { impl(this)->Label()->SetEliding(elide); });
}
