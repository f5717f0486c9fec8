#pragma once

#include <interface/InterfaceDefs.h>
#include <interface/Tab.h>
#include <interface/View.h>

class BTab;

// Tabs in a row above one content area. Each tab's view is a child of the content area, at its own
// frame there, and only the selected tab's view is shown. The first tab added is selected. Clicking a
// tab, or the arrow keys on a focused tab row, selects another.
class BTabView : public BView {
public:
    BTabView(BRect frame, const char* name, button_width width = B_WIDTH_AS_USUAL,
        uint32 resizingMode = B_FOLLOW_ALL_SIDES,
        uint32 flags = B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS | B_NAVIGABLE);
    ~BTabView() override;

    // Appends a tab showing the view; a tab made here when none is given. The tab view owns both.
    virtual void AddTab(BView* target, BTab* tab = nullptr);
    // Removes the tab and hands it back, with its view, to the caller.
    virtual BTab* RemoveTab(int32 index);
    BTab* TabAt(int32 index) const;
    int32 CountTabs() const;
    int32 IndexOf(const BTab* tab) const;

    virtual void Select(int32 index);
    int32 Selection() const;

    // The height of the tab row.
    float TabHeight() const;
    // Where the tab lies in the row, in the tab view's coordinates; invalid for no such tab.
    BRect TabFrame(int32 index) const;
    // The area below the tab row that holds the tabs' views, in the tab view's coordinates.
    BRect ContainerFrame() const;
    BView* ContainerView() const;
};
