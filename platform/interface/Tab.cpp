/*
 * Holds a tab's label, contents and enabled state, and passes changes on to the tab view while it
 * belongs to one. Without a tab view, the setters only store. The tab owns its contents view and
 * deletes it when replaced or destroyed.
 */
#include <interface/Tab.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "TabView_p.h"

#include <interface/TabView.h>

#include <QTabBar>

BTab::BTab(BView* contents)
    : fView(contents)
{
}

BTab::~BTab()
{
    // The tab leaves its tab view before the contents are deleted.
    if (fTabView != nullptr)
        fTabView->RemoveTab(fTabView->IndexOf(this));
    delete fView;
}

void BTab::SetLabel(const char* label)
{
    fLabel = label != nullptr ? label : "";
    if (fTabView == nullptr)
        return;
    const QString shown = to_qstring(fLabel);
    auto* tabs = static_cast<BTabViewPrivate*>(fTabView->Private());
    display_run([&] { tabs->SetLabel(tabs->IndexOf(this), shown); });
}

const char* BTab::Label() const
{
    return fLabel.String();
}

void BTab::SetView(BView* view)
{
    // Setting the same view again must stop here, or the view in use would be deleted below.
    if (view == fView)
        return;
    BView* old = fView;
    fView = view;
    if (fTabView != nullptr) {
        if (old != nullptr)
            old->RemoveSelf();
        if (view != nullptr) {
            view->RemoveSelf();
            fTabView->ContainerView()->AddChild(view);
        }
        auto* tabs = static_cast<BTabViewPrivate*>(fTabView->Private());
        display_run([&] { tabs->SetPage(tabs->IndexOf(this), view); });
    }
    // Deleted last, after the page that showed the old view has been given the new one.
    delete old;
}

bool BTab::IsSelected() const
{
    return fTabView != nullptr && fTabView->Selection() == fTabView->IndexOf(this);
}

void BTab::Select()
{
    if (fTabView != nullptr)
        fTabView->Select(fTabView->IndexOf(this));
}

void BTab::SetEnabled(bool enabled)
{
    fEnabled = enabled;
    if (fTabView == nullptr)
        return;
    auto* tabs = static_cast<BTabViewPrivate*>(fTabView->Private());
    display_run([&] {
        // The index is looked up on the display thread, and a tab not found there is left alone.
        const int index = tabs->IndexOf(this);
        if (index >= 0)
            tabs->Bar()->setTabEnabled(index, enabled);
    });
}

bool BTab::IsEnabled() const
{
    return fEnabled;
}
