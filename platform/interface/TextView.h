#pragma once

#include <interface/View.h>
#include <support/Rect.h>
#include <support/String.h>

struct text_run_array;

// Multi-line editable plain text, wrapped at the text rectangle's width. Text is handed back as set
// while the user leaves it alone. Tab moves the focus on, as in the other controls.
class BTextView : public BView {
public:
    BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_PULSE_NEEDED);
    ~BTextView() override;

    // Runs (styles) are not supported; the text is shown plain whatever they say.
    void SetText(const char* text, const text_run_array* runs = nullptr);
    void SetText(const char* text, int32 length, const text_run_array* runs = nullptr);
    // The current text; the pointer stays valid until the next call of Text on this view.
    const char* Text() const;
    int32 TextLength() const;

    void Insert(const char* text);
    void SelectAll();
    // Selects the bytes [start, end) of the text (UTF-8 offsets).
    void Select(int32 start, int32 end);
    void GetSelection(int32* start, int32* end) const;

    void MakeEditable(bool editable = true);
    bool IsEditable() const;
    void MakeSelectable(bool selectable = true);
    bool IsSelectable() const;
    void SetWordWrap(bool wrap);
    bool DoesWordWrap() const;

    // The rectangle text is laid out in, in the view's coordinates.
    void SetTextRect(BRect rect);
    BRect TextRect() const;

private:
    mutable BString fTextBuffer;
};
