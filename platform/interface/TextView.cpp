/*
 * Wraps a QPlainTextEdit as a plain-text view whose public offsets are UTF-8 bytes, while Qt
 * counts UTF-16 units. TextViewPrivate converts between the two with Position and Offset and keeps
 * a copy of the text last set, so that Text can return those bytes as long as the edit still holds
 * them. BTextView's methods reach it through display_run and display_call.
 */
#include <interface/TextView.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "View_p.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

namespace {

class TextViewPrivate : public BViewPrivate {
public:
    // The cast holds because CreateWidget makes no other kind of widget.
    QPlainTextEdit* Edit() const { return static_cast<QPlainTextEdit*>(Widget()); }

    QWidget* CreateWidget() override
    {
        auto* edit = new QPlainTextEdit;
        edit->setFrameShape(QFrame::NoFrame);
        edit->setTabChangesFocus(true);
        edit->setFocusPolicy(Qt::StrongFocus);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // The edit shows no bars of its own, but it can still be scrolled through the area that
        // ScrollArea returns.
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->document()->setDocumentMargin(2);
        return edit;
    }

    QAbstractScrollArea* ScrollArea() override { return Edit(); }

    // The text as the user sees it: blocks joined by newlines, nothing else replaced.
    QString Current() const
    {
        // toPlainText would turn no-break spaces into ordinary ones, and the text would then
        // differ from what was set; the raw text keeps them and needs only its block separators
        // replaced.
        QString text = Edit()->document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        return text;
    }

    void SetText(const char* text, int32 length)
    {
        fText.Set(text, length);
        Edit()->setPlainText(fText.Shown());
        // The comparison text comes from the edit itself, after setPlainText, because line ends
        // are stored as blocks and come back as plain newlines.
        fText.SetHeld(Current());
    }

    BString Text() const { return fText.BytesFor(Current()); }

    // The character position of a byte offset into the text's UTF-8.
    int Position(int32 offset) const
    {
        const QByteArray bytes = Current().toUtf8();
        offset = std::clamp<int32>(offset, 0, static_cast<int32>(bytes.size()));
        return static_cast<int>(QString::fromUtf8(bytes.constData(), offset).size());
    }

    // The reverse of Position: position 2 in "né x" covers "né", which is 3 bytes.
    int32 Offset(int position) const { return static_cast<int32>(Current().left(position).toUtf8().size()); }

    BRect fTextRect;

private:
    PlainTextCopy fText;
};

TextViewPrivate* impl(const BTextView* view)
{
    return static_cast<TextViewPrivate*>(view->Private());
}

} // namespace

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags, new TextViewPrivate)
{
    // BView's constructor leaves a view without B_NAVIGABLE with click focus alone, and the
    // default flags here lack it, so the policy must be set after that constructor has run.
    display_run([&] {
        impl(this)->fTextRect = textRect;
        // A text view takes the focus by Tab whatever its flags: the user types into it.
        if (QWidget* widget = impl(this)->Widget())
            widget->setFocusPolicy(Qt::StrongFocus);
    });
}

BTextView::~BTextView() = default;

// A null text counts as empty. The length passed on is in bytes, as strlen counts them.
void BTextView::SetText(const char* text, const text_run_array* runs)
{
    SetText(text, text != nullptr ? static_cast<int32>(strlen(text)) : 0, runs);
}

void BTextView::SetText(const char* text, int32 length, const text_run_array*)
{
    display_run([&] { impl(this)->SetText(text, length); });
}

const char* BTextView::Text() const
{
    fTextBuffer = display_call([&] { return impl(this)->Text(); });
    return fTextBuffer.String();
}

// Asks the display side directly and leaves fTextBuffer alone, so a pointer from Text stays valid.
int32 BTextView::TextLength() const
{
    return display_call([&] { return impl(this)->Text().Length(); });
}

// The text goes in at the cursor and replaces the selection if there is one. This works in a
// read-only view as well, which stops the user's typing but not calls.
void BTextView::Insert(const char* text)
{
    const QString inserted = to_qstring(text);
    display_run([&] { impl(this)->Edit()->insertPlainText(inserted); });
}

void BTextView::SelectAll()
{
    display_run([&] { impl(this)->Edit()->selectAll(); });
}

// The first position sets the anchor, the second moves the cursor and keeps the anchor. In "né x",
// Select(1, 3) selects the é.
void BTextView::Select(int32 start, int32 end)
{
    display_run([&] {
        TextViewPrivate* view = impl(this);
        QTextCursor cursor = view->Edit()->textCursor();
        cursor.setPosition(view->Position(start));
        cursor.setPosition(view->Position(end), QTextCursor::KeepAnchor);
        // textCursor returns a copy, so the change has no effect until it is set back.
        view->Edit()->setTextCursor(cursor);
    });
}

// Gives the lower offset first, whichever way the selection was made; without a selection both are
// the cursor's offset. Either pointer may be null.
void BTextView::GetSelection(int32* start, int32* end) const
{
    display_run([&] {
        TextViewPrivate* view = impl(this);
        const QTextCursor cursor = view->Edit()->textCursor();
        if (start != nullptr)
            *start = view->Offset(cursor.selectionStart());
        if (end != nullptr)
            *end = view->Offset(cursor.selectionEnd());
    });
}

// Qt chooses the interaction flags anew here, which makes the text selectable by mouse again, so
// MakeSelectable(false) has to come after this call to last.
void BTextView::MakeEditable(bool editable)
{
    display_run([&] { impl(this)->Edit()->setReadOnly(!editable); });
}

bool BTextView::IsEditable() const
{
    return display_call([&] { return !impl(this)->Edit()->isReadOnly(); });
}

// Changes the two selection flags alone, so whether the text can be edited stays as it was.
void BTextView::MakeSelectable(bool selectable)
{
    display_run([&] {
        QPlainTextEdit* edit = impl(this)->Edit();
        Qt::TextInteractionFlags flags = edit->textInteractionFlags();
        flags.setFlag(Qt::TextSelectableByMouse, selectable);
        flags.setFlag(Qt::TextSelectableByKeyboard, selectable);
        edit->setTextInteractionFlags(flags);
    });
}

bool BTextView::IsSelectable() const
{
    return display_call([&] { return impl(this)->Edit()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse); });
}

void BTextView::SetWordWrap(bool wrap)
{
    display_run(
        [&] { impl(this)->Edit()->setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); });
}

bool BTextView::DoesWordWrap() const
{
    return display_call([&] { return impl(this)->Edit()->lineWrapMode() != QPlainTextEdit::NoWrap; });
}

void BTextView::SetTextRect(BRect rect)
{
    display_run([&] { impl(this)->fTextRect = rect; });
}

BRect BTextView::TextRect() const
{
    return display_call([&] { return impl(this)->fTextRect; });
}
