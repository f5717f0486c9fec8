#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/Invoker.h>
#include <interface/View.h>

class BListItem;
class BMessage;

// A vertical list of items, one or several of which the user can select (by click, Shift/Ctrl+click
// in a multiple-selection list, arrow keys). The list does not own its items: whoever adds an item
// removes and deletes it. Selection changes send the selection message; a double click or Enter sends
// the invocation message (the BInvoker's), both with "source" and "index" (the first selected index).
class BListView : public BView, public BInvoker {
public:
    BListView(BRect frame, const char* name, list_view_type type = B_SINGLE_SELECTION_LIST,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BListView() override;

    void MessageReceived(BMessage* message) override;

    // Appends, or inserts at an index from 0 to CountItems(); false for a null item, one already in a
    // list, or an index out of range.
    virtual bool AddItem(BListItem* item);
    virtual bool AddItem(BListItem* item, int32 index);
    // Removes without deleting; null or false when there is no such item.
    virtual BListItem* RemoveItem(int32 index);
    virtual bool RemoveItem(BListItem* item);
    virtual bool RemoveItems(int32 index, int32 count);
    void MakeEmpty();

    BListItem* ItemAt(int32 index) const;
    BListItem* FirstItem() const;
    BListItem* LastItem() const;
    int32 IndexOf(const BListItem* item) const;
    bool HasItem(const BListItem* item) const;
    int32 CountItems() const;
    bool IsEmpty() const;
    // Tells the list that an item's text changed.
    void InvalidateItem(int32 index);

    // The index-th selected item's index, in list order; -1 when there is none.
    int32 CurrentSelection(int32 index = 0) const;
    // Selects the item; with extend the other selected items stay selected (multiple selection only).
    void Select(int32 index, bool extend = false);
    void Select(int32 from, int32 to, bool extend);
    void Deselect(int32 index);
    void DeselectAll();
    bool IsItemSelected(int32 index) const;
    void ScrollToSelection();
    // Where the item's row lies, in the list's coordinates (scrolled); invalid for no such item.
    BRect ItemFrame(int32 index) const;

    list_view_type ListType() const;
    void SetListType(list_view_type type);

    // Sent after each change of selection by the user; null for none. Takes ownership.
    void SetSelectionMessage(BMessage* message);
    BMessage* SelectionMessage() const;
    void SetInvocationMessage(BMessage* message) { SetMessage(message); }
    BMessage* InvocationMessage() const { return Message(); }

private:
    friend class BListViewPrivate;
};
