#pragma once

#include <support/SupportDefs.h>

class BListView;

// One row of a list view. The list view that holds an item shows it; the item's owner (usually the
// code that made it) deletes it after removing it from the list. Selection is the list view's state.
class BListItem {
public:
    explicit BListItem(uint32 outlineLevel = 0, bool expanded = true);
    virtual ~BListItem();
    BListItem(const BListItem&) = delete;
    BListItem& operator=(const BListItem&) = delete;

    uint32 OutlineLevel() const { return fOutlineLevel; }
    bool IsExpanded() const { return fExpanded; }
    void SetExpanded(bool expanded) { fExpanded = expanded; }
    bool IsEnabled() const { return fEnabled; }
    void SetEnabled(bool enabled) { fEnabled = enabled; }

    // The plain text the list shows for the item.
    virtual const char* DisplayText() const;

protected:
    // The list that shows the item now, or null.
    BListView* List() const { return fList; }

private:
    friend class BListView;
    uint32 fOutlineLevel;
    bool fExpanded;
    bool fEnabled = true;
    BListView* fList = nullptr; // the list that holds the item, kept by that list
};

#include <interface/StringItem.h>
