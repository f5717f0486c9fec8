#pragma once

#include <interface/ListItem.h>
#include <support/String.h>

// A list row showing one line of plain text, handed back unchanged.
class BStringItem : public BListItem {
public:
    explicit BStringItem(const char* text, uint32 outlineLevel = 0, bool expanded = true);
    ~BStringItem() override;

    // Changes the text; a list that shows the item shows the new text.
    virtual void SetText(const char* text);
    const char* Text() const { return fText.String(); }
    const char* DisplayText() const override { return fText.String(); }

private:
    BString fText;
};
