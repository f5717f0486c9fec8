/*
 * Puts a QTabBar above a framed pane and shows the view of the selected tab alone. BTabView works
 * on the caller's side and hands its changes through display_run and display_call to
 * BTabViewPrivate, which keeps the bar and two lists, pages and labels, with one entry per tab in
 * the bar's order. The lists change before the bar does, since the bar may report a new selection
 * at once and ShowSelected then looks up pages by the bar's index. The views themselves are
 * children of the container, which Layout places.
 */
#include <interface/TabView.h>

#include "Display_p.h"
#include "PlainText_p.h"
#include "TabView_p.h"

#include <interface/Tab.h>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <algorithm>

namespace {

// The area below the tabs, framed as a tab pane that opens under the selected tab.
class PaneWidget : public QWidget {
public:
    void SetBar(QTabBar* bar)
    {
        fBar = bar;
        // The pane is the context of the connection, so it ends when either the pane or the bar is
        // destroyed.
        QObject::connect(bar, &QTabBar::currentChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOptionTabWidgetFrame option;
        option.initFrom(this);
        option.shape = QTabBar::RoundedNorth;
        option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
    }

private:
    QPointer<QTabBar> fBar;
};

// Makes the container's widget a PaneWidget, which the BTabView constructor relies on when it
// casts to that type.
class PanePrivate : public BViewPrivate {
public:
    QWidget* CreateWidget() override
    {
        auto* pane = new PaneWidget;
        pane->setAutoFillBackground(true);
        return pane;
    }
};

// The container view of a tab view.
class TabPane : public BView {
public:
    // Placed by the tab view's layout alone: following the tab view's size as well would count every
    // resize twice.
    TabPane(BRect frame)
        : BView(frame, "tab_container", B_FOLLOW_NONE, B_WILL_DRAW, new PanePrivate)
    {
    }
};

BTabViewPrivate* impl(const BTabView* view)
{
    return static_cast<BTabViewPrivate*>(view->Private());
}

} // namespace

// BTabViewPrivate

QWidget* BTabViewPrivate::CreateWidget()
{
    auto* widget = new QWidget;
    fBar = new QTabBar(widget);
    fBar->setObjectName(QStringLiteral("tab_bar"));
    fBar->setDrawBase(false);
    fBar->setExpanding(false);
    // Labels are never shortened; tabs that need more room than the row has are reached with the
    // scroll buttons.
    fBar->setElideMode(Qt::ElideNone);
    fBar->setUsesScrollButtons(true);
    fBar->setFocusPolicy(Qt::TabFocus);
    // The row's height does not depend on the tabs: measured on a sample tab, before there are any.
    {
        QTabBar sample;
        sample.setFont(fBar->font());
        sample.addTab(QStringLiteral("Xg"));
        fBarHeight = sample.sizeHint().height();
    }
    // The tabs reach this far down over the pane's top edge, so that the selected one opens into it.
    const int overlap = fBar->style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, fBar);
    // With a bar 30 high and an overlap of 2 the row counts as 28: the pane starts at y 28 while
    // the bar still covers 28 and 29. A negative overlap counts as 0, and the row is at least 1
    // high.
    fTabHeight = std::max(fBarHeight - std::max(overlap, 0), 1);
    fBar->setFixedHeight(fBarHeight);
    // Also emitted when the first tab is inserted, so ShowSelected can run in the middle of
    // InsertTab.
    QObject::connect(fBar, &QTabBar::currentChanged, [this] { ShowSelected(); });
    return widget;
}

QWidget* BTabViewPrivate::FocusWidget()
{
    return fBar;
}

// Create runs this first, when the bar exists but the container does not, hence the null check;
// the BTabView constructor calls it again once the container is set. The container is placed
// through SetFrame so that the tabs' views, hidden ones too, follow the new size by their resizing
// modes.
void BTabViewPrivate::Layout()
{
    QWidget* widget = Widget();
    if (widget == nullptr || fBar == nullptr)
        return;
    fBar->setGeometry(0, 0, widget->width(), fBarHeight);
    if (fContainer != nullptr)
        fContainer->Private()->SetFrame(QRect(0, fTabHeight, widget->width(), widget->height() - fTabHeight));
    // The bar's lower edge overlaps the pane, which would cover it if the bar were not in front.
    fBar->raise();
}

QSize BTabViewPrivate::PreferredSize()
{
    return QSize(std::max(fBar->sizeHint().width(), Widget()->width()), Widget()->height());
}

void BTabViewPrivate::InsertTab(int index, BTab* tab, const QString& label, bool enabled, BView* view)
{
    index = std::clamp(index, 0, fBar->count());
    // Both lists are filled before the bar gets its tab: inserting into an empty bar selects the
    // new tab and emits currentChanged, and ShowSelected must find the page by then.
    fPages.insert(fPages.begin() + index, QPointer<QWidget>(view != nullptr ? view->Private()->Widget() : nullptr));
    fLabels.insert(fLabels.begin() + index, label);
    // Hidden before the bar may select it, so that no page shows for a moment under another.
    if (view != nullptr)
        view->Private()->SetHiddenByView(true);
    // The bar gets the label through escape_mnemonic; fLabels keeps the plain text that Label
    // returns.
    const int inserted = fBar->insertTab(index, escape_mnemonic(label));
    fBar->setTabData(inserted, QVariant::fromValue(reinterpret_cast<quintptr>(tab)));
    fBar->setTabEnabled(inserted, enabled);
    // A tab that does not become the selected one may cause no signal, so visibility is settled
    // here in any case.
    ShowSelected();
}

// The entries go before the bar's tab, so that a selection change during removeTab finds lists
// that match the bar. With three tabs and index 2 selected, removing index 0 moves the selection
// to 1, and its page has moved to entry 1 as well.
void BTabViewPrivate::RemoveTab(int index)
{
    if (index < 0 || index >= fBar->count())
        return;
    fPages.erase(fPages.begin() + index);
    fLabels.erase(fLabels.begin() + index);
    fBar->removeTab(index);
    ShowSelected();
}

// The former view is not touched; the new one is shown or hidden by whether its tab is selected.
void BTabViewPrivate::SetPage(int index, BView* view)
{
    if (index < 0 || index >= static_cast<int>(fPages.size()))
        return;
    fPages[static_cast<size_t>(index)] = view != nullptr ? view->Private()->Widget() : nullptr;
    ShowSelected();
}

void BTabViewPrivate::SetLabel(int index, const QString& label)
{
    if (index < 0 || index >= fBar->count())
        return;
    fLabels[static_cast<size_t>(index)] = label;
    fBar->setTabText(index, escape_mnemonic(label));
}

int BTabViewPrivate::IndexOf(const BTab* tab) const
{
    for (int index = 0; index < fBar->count(); index++) {
        if (TabAt(index) == tab)
            return index;
    }
    return -1;
}

BTab* BTabViewPrivate::TabAt(int index) const
{
    if (index < 0 || index >= fBar->count())
        return nullptr;
    return reinterpret_cast<BTab*>(fBar->tabData(index).value<quintptr>());
}

// An empty bar reports index -1, which matches no page. A page whose widget was destroyed reads as
// null through its QPointer and is passed over, like a tab without a view.
void BTabViewPrivate::ShowSelected()
{
    const int selected = fBar->currentIndex();
    for (size_t index = 0; index < fPages.size(); index++) {
        QWidget* page = fPages[index];
        if (BViewPrivate* view = page != nullptr ? FromWidget(page) : nullptr)
            view->SetHiddenByView(static_cast<int>(index) != selected);
    }
}

// BTabView

BTabView::BTabView(BRect frame, const char* name, button_width width, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags, new BTabViewPrivate)
{
    (void)width; // tabs are as wide as their labels
    const BRect bounds = Bounds();
    // The row can be measured here because BView's constructor has already run CreateWidget.
    const float tabHeight = TabHeight();
    auto* container = new TabPane(BRect(0, tabHeight, bounds.right, bounds.bottom));
    container->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    impl(this)->SetContainer(container);
    AddChild(container);
    display_run([&] {
        static_cast<PaneWidget*>(container->Private()->Widget())->SetBar(impl(this)->Bar());
        impl(this)->Layout();
    });
}

// RemoveTab is named with its class so that no override is called from the destructor. The tabs
// must go before ~BView deletes the container, which would delete the views while the tabs still
// point to them.
BTabView::~BTabView()
{
    // The tabs delete their views, which leave the container as they go.
    while (CountTabs() > 0)
        delete BTabView::RemoveTab(CountTabs() - 1);
}

void BTabView::AddTab(BView* target, BTab* tab)
{
    if (tab == nullptr)
        tab = new BTab;
    if (tab->fTabView != nullptr)
        return;
    // A target other than the tab's own view replaces and deletes that view; with a null target
    // the tab keeps the one it came with.
    if (target != nullptr && target != tab->fView) {
        delete tab->fView;
        tab->fView = target;
    }
    tab->fTabView = this;
    BView* view = tab->fView;
    if (view != nullptr) {
        // AddChild refuses a view that still has a parent or a window, so the view leaves its old
        // place first.
        view->RemoveSelf();
        impl(this)->Container()->AddChild(view);
    }
    const QString label = to_qstring(tab->Label());
    const bool enabled = tab->IsEnabled();
    display_run([&] { impl(this)->InsertTab(impl(this)->Bar()->count(), tab, label, enabled, view); });
}

BTab* BTabView::RemoveTab(int32 index)
{
    BTab* tab = TabAt(index);
    if (tab == nullptr)
        return nullptr;
    // The page entry goes along with the bar's tab, so ShowSelected can no longer change this
    // view's visibility.
    display_run([&] { impl(this)->RemoveTab(index); });
    if (tab->fView != nullptr) {
        tab->fView->RemoveSelf();
        // Back with its tab, outside the tab view, the view shows as its own flag says.
        display_run([&] { tab->fView->Private()->SetHiddenByView(false); });
    }
    tab->fTabView = nullptr;
    return tab;
}

BTab* BTabView::TabAt(int32 index) const
{
    return display_call([&] { return impl(this)->TabAt(index); });
}

int32 BTabView::CountTabs() const
{
    return display_call([&] { return impl(this)->Bar()->count(); });
}

int32 BTabView::IndexOf(const BTab* tab) const
{
    if (tab == nullptr)
        return -1;
    return display_call([&] { return impl(this)->IndexOf(tab); });
}

void BTabView::Select(int32 index)
{
    // The bar's currentChanged signal switches the views; an index out of range leaves the
    // selection alone.
    display_run([&] {
        if (index >= 0 && index < impl(this)->Bar()->count())
            impl(this)->Bar()->setCurrentIndex(index);
    });
}

// The result is -1 while there are no tabs.
int32 BTabView::Selection() const
{
    return display_call([&] { return impl(this)->Bar()->currentIndex(); });
}

float BTabView::TabHeight() const
{
    return static_cast<float>(display_call([&] { return impl(this)->TabHeight(); }));
}

BRect BTabView::TabFrame(int32 index) const
{
    return to_brect(display_call([&] {
        QTabBar* bar = impl(this)->Bar();
        if (index < 0 || index >= bar->count())
            return QRect();
        // The part above the pane; the tab reaches a little further down, into the pane's edge.
        const QRect row(0, 0, impl(this)->Widget()->width(), impl(this)->TabHeight());
        // tabRect is in the bar's coordinates, so it is moved by the bar's position and then cut
        // to the row: in a row of 28, a tab 30 high comes back 28 high.
        return bar->tabRect(index).translated(bar->pos()).intersected(row);
    }));
}

BRect BTabView::ContainerFrame() const
{
    return impl(this)->Container()->Frame();
}

BView* BTabView::ContainerView() const
{
    return impl(this)->Container();
}
