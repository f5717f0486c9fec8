#pragma once

#include <interface/ColumnRow.h>
#include <interface/InterfaceDefs.h>
#include <interface/Invoker.h>
#include <interface/View.h>
#include <support/String.h>

#include <vector>

class BMessage;

// Rows in columns under a header, for lists of many rows: columns have a title and a width the user can
// drag; a click on a column's title sorts the rows by it, a second click the other way round. Sorting is
// stable: rows that tie keep the order they had. Rows are named by their keys and handed over in
// batches (AddRows), each batch in one step of the display; the selection stays with its rows, by key,
// whatever moves. Screen readers see the rows and their cells as a table's.
//
// Messages: after the user sorts, the sort message with "column" (int32) and "ascending" (bool); after
// each change of selection by the user, the selection message; on Enter or a double click, the
// invocation message (the BInvoker's). The latter two carry "source" and "key" (int64, one for each
// selected row, in shown order).
// The last column takes what room the view has left, unless the columns are set to follow the view's
// width. A cell too narrow for its text ends in "…" and shows the whole in its tool tip.
class BColumnListView : public BView, public BInvoker {
public:
    BColumnListView(BRect frame, const char* name, list_view_type type = B_MULTIPLE_SELECTION_LIST,
        uint32 resizingMode = B_FOLLOW_ALL_SIDES, uint32 flags = B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BColumnListView() override;

    // Appends a column; its index. Widths are in pixels; a column is never made narrower than minWidth
    // by the view's own resizing (the user may still drag it narrower).
    int32 AddColumn(const char* title, float width, alignment align = B_ALIGN_LEFT, float minWidth = 0);
    int32 CountColumns() const;
    BString ColumnTitle(int32 column) const;
    // As the user left it; 0 for no such column.
    float ColumnWidth(int32 column) const;
    void SetColumnWidth(int32 column, float width);
    // With follow, the columns fill the view's width and share out what it gains or loses, each in
    // proportion to its own width (never below its least); the user may still drag them.
    void SetColumnsFollowWidth(bool follow);

    // Sorts by the column (-1: the order the rows came in, from now on); the header shows it.
    void SetSortColumn(int32 column, bool ascending = true);
    int32 SortColumn() const;
    bool IsSortAscending() const;
    void SetSortMessage(BMessage* message);

    // Adds the rows, and changes in place those whose key is listed already, in one step; a sorted list
    // puts them where they sort. A key given twice in a batch: the last one counts.
    void AddRows(const std::vector<BColumnRow>& rows);
    // The same, taking the rows: each is let go as soon as it is converted (for many rows at once).
    void AddRows(std::vector<BColumnRow>&& rows);
    void AddRow(const BColumnRow& row);
    // Changes the rows whose keys are listed when the display thread comes to it, and returns at once;
    // rows not listed then are passed over, so that a change that arrives late never brings back a row
    // removed meanwhile. It runs before whatever this or any other thread hands to the display after it.
    // Any thread; the view must not be destroyed before the call returns.
    void ChangeRowsLater(const std::vector<BColumnRow>& rows);
    // Removes the rows with these keys; keys not listed are passed over.
    void RemoveRows(const std::vector<uint64>& keys);
    // Makes the rows exactly these: removes the others, adds or changes these.
    void SetRows(const std::vector<BColumnRow>& rows);
    void SetRows(std::vector<BColumnRow>&& rows);
    void MakeEmpty();
    int32 CountRows() const;
    // The row shown at that index (from the top); false for none.
    bool RowAt(int32 index, BColumnRow* row) const;
    // Where the row with that key is shown; -1 when it is not listed.
    int32 IndexOf(uint64 key) const;

    // The selected rows' keys, in shown order.
    std::vector<uint64> SelectedKeys() const;
    // Selects the row, making it current and scrolling it into view; with extend the others stay
    // selected (multiple selection only).
    void Select(uint64 key, bool extend = false);
    void DeselectAll();
    void SetSelectionMessage(BMessage* message);
    void SetInvocationMessage(BMessage* message) { SetMessage(message); }

    // A line of plain text shown in the middle of the list while it has no rows; empty for none.
    void SetEmptyText(const char* text);

    // Where the row (shown index) and a column's title lie, in the view's coordinates; invalid for none
    // or when they are scrolled out of sight.
    BRect RowFrame(int32 index) const;
    BRect HeaderFrame(int32 column) const;

private:
    friend class BColumnListViewPrivate;
};
