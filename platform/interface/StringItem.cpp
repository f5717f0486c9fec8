/*
 * Keeps the text of a list row, with null stored as empty; SetText also invalidates the row if a
 * list holds it.
 */
#include <interface/ListView.h>
#include <interface/StringItem.h>

BStringItem::BStringItem(const char* text, uint32 outlineLevel, bool expanded)
    : BListItem(outlineLevel, expanded)
    , fText(text != nullptr ? text : "")
{
}

BStringItem::~BStringItem() = default;

void BStringItem::SetText(const char* text)
{
    fText = text != nullptr ? text : "";
    if (BListView* list = List())
        list->InvalidateItem(list->IndexOf(this));
}
