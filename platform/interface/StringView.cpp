#include <StringView.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <QLabel>

namespace {

class StringViewPrivate : public BViewPrivate {
public:
    QLabel* Label() const { return static_cast<QLabel*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* label = new QLabel;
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
    SetText(text);
}

BStringView::~BStringView() = default;

void BStringView::SetText(const char* text)
{
    fText = BString(text != nullptr ? text : "");
    const QString shown = to_qstring(fText);
    display_run([&] { impl(this)->Label()->setText(shown); });
}

void BStringView::SetAlignment(alignment align)
{
    display_run([&] {
        Qt::Alignment horizontal = align == B_ALIGN_RIGHT ? Qt::AlignRight
            : align == B_ALIGN_CENTER                     ? Qt::AlignHCenter
                                                          : Qt::AlignLeft;
        impl(this)->Label()->setAlignment(horizontal | Qt::AlignVCenter);
    });
}

void BStringView::SetWrapping(bool wrap)
{
    display_run([&] { impl(this)->Label()->setWordWrap(wrap); });
}
