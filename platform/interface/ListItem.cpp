#include <interface/ListItem.h>
#include <interface/ListView.h>

BListItem::BListItem(uint32 outlineLevel, bool expanded)
    : fOutlineLevel(outlineLevel)
    , fExpanded(expanded)
{
}

BListItem::~BListItem()
{
    // An item deleted while still listed leaves the list rather than a dangling row.
    if (fList != nullptr)
        fList->RemoveItem(this);
}

const char* BListItem::DisplayText() const
{
    return "";
}
