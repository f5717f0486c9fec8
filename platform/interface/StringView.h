#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/View.h>
#include <support/String.h>

// One line of plain text that the user reads and does not edit: a status line, a message. The text is
// shown as it stands (no markup, no mnemonic) and handed back unchanged; screen readers read it too.
class BStringView : public BView {
public:
    BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW);
    ~BStringView() override;

    void SetText(const char* text);
    const char* Text() const { return fText.String(); }
    void SetAlignment(alignment align);
    // Long text breaks into lines within the frame, instead of being cut at its right edge.
    void SetWrapping(bool wrap);
    // A line too long for the frame ends in "…" instead of being cut; the whole text shows in a tool tip
    // and is the accessible description screen readers read.
    void SetEliding(bool elide);

private:
    BString fText; // the caller's bytes; the widget shows them
};
