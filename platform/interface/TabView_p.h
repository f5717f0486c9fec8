#pragma once

#include "View_p.h"

#include <QPointer>

#include <vector>

class BTab;
class BView;
class QTabBar;

// The kit's side of a tab view, on the display thread: a tab bar on top and, below it, the container
// view that holds the tabs' views. The tab bar holds the tabs (each tab's BTab pointer as its data, only
// compared, never followed here) and the selection; the selected tab's view is shown, the others are
// hidden.
class BTabViewPrivate : public BViewPrivate {
public:
    QWidget* CreateWidget() override;
    QWidget* FocusWidget() override;
    void Layout() override;
    QSize PreferredSize() override;

    QTabBar* Bar() const { return fBar; }
    int TabHeight() const { return fTabHeight; }
    // The container view, set once while the tab view is built and constant afterwards (any thread).
    BView* Container() const { return fContainer; }
    void SetContainer(BView* container) { fContainer = container; }

    void InsertTab(int index, BTab* tab, const QString& label, bool enabled, BView* view);
    void RemoveTab(int index);
    void SetPage(int index, BView* view);
    void SetLabel(int index, const QString& label);
    QString Label(int index) const
    {
        return index >= 0 && index < static_cast<int>(fLabels.size()) ? fLabels[static_cast<size_t>(index)] : QString();
    }
    int IndexOf(const BTab* tab) const;
    BTab* TabAt(int index) const;

private:
    // Shows the selected tab's view and hides the others.
    void ShowSelected();

    QTabBar* fBar = nullptr;
    int fTabHeight = 0; // the row above the pane
    int fBarHeight = 0; // the tabs, which reach a little into the pane
    BView* fContainer = nullptr;
    // The widget of each tab's view, by tab index; null for a tab without a view.
    std::vector<QPointer<QWidget>> fPages;
    std::vector<QString> fLabels;
};
