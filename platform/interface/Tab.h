#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

class BTabView;
class BView;

// One tab of a tab view: a plain-text label and the view shown while the tab is selected. The tab
// owns its view until it is added to a tab view, which then owns both.
class BTab {
public:
    explicit BTab(BView* contents = nullptr);
    virtual ~BTab();
    BTab(const BTab&) = delete;
    BTab& operator=(const BTab&) = delete;

    virtual void SetLabel(const char* label);
    const char* Label() const;
    BView* View() const { return fView; }
    // Replaces the view; the old one is deleted.
    virtual void SetView(BView* view);

    bool IsSelected() const;
    void Select();
    void SetEnabled(bool enabled);
    bool IsEnabled() const;

    BTabView* TabView() const { return fTabView; }

private:
    friend class BTabView;
    BString fLabel;
    BView* fView;
    BTabView* fTabView = nullptr;
    bool fEnabled = true;
};
