/*
 * Builds a BTabView in a window, works it with real clicks and compares what it reports with what
 * is on screen. MakeTabs sets up two pages with one control each, so the control that shows tells
 * which page is in front. ClickTab turns a tab's index into a click in the middle of its frame.
 * Views are built before ShowAndWait, and later changes go through Locked, because the shown
 * window runs on its own thread. One test builds its own tab view and leaves the fixture's
 * pointers null.
 */
#include "WidgetTest.h"

#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Tab.h>
#include <interface/TabView.h>
#include <interface/TextControl.h>

#include <cmath>

namespace {

class TabViewTest : public WidgetTest {
protected:
    // The appointment window's two tabs, each view on the content rectangle below the tabs.
    void MakeTabs()
    {
        MakeWindow(BRect(200, 100, 525, 450), "Appointment");
        BRect frame = fWindow->Bounds();
        // The window's bounds are (0, 0, 325, 350), so the tab view gets (1, 2, 324, 348) and its
        // own bounds are (0, 0, 323, 346).
        frame.InsetBy(1, 2);
        fTabs = Add(new BTabView(frame, "tab_view", B_WIDTH_AS_USUAL, B_FOLLOW_ALL_SIDES,
            B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS | B_NAVIGABLE));
        fTabs->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        fContent = fTabs->Bounds();
        fContent.InsetBy(2, 2);
        // The inset alone gives (2, 2, 321, 344); the tab row's height then comes off the bottom,
        // because the pages sit in a container that starts below that row.
        fContent.bottom -= fTabs->TabHeight();

        fGeneral = new BView(fContent, "general_tab", B_FOLLOW_ALL_SIDES, 0);
        fGeneral->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        fSummary = new BTextControl(BRect(5, 5, 300, 25), "summary", "Summary", "", nullptr);
        fGeneral->AddChild(fSummary);
        fPeople = new BView(fContent, "people_tab", B_FOLLOW_ALL_SIDES, 0);
        fPeople->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        fPress = new BButton(BRect(10, 10, 90, 30), "press", "Press", new BMessage('prss'));
        fPeople->AddChild(fPress);

        auto* general = new BTab;
        fTabs->AddTab(fGeneral, general);
        // The label is set after the tab has joined, so the tab view must pick up a late label.
        general->SetLabel("General");
        auto* people = new BTab;
        fTabs->AddTab(fPeople, people);
        people->SetLabel("People");
    }

    bool ClickTab(int32 index)
    {
        const BRect tab = fTabs->TabFrame(index);
        // An index past the last tab has an invalid frame, whose middle would be a meaningless
        // point to click.
        if (!tab.IsValid())
            return false;
        return tester.Click(fTabs, BPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2));
    }

    BTabView* fTabs = nullptr;
    BRect fContent;
    BView* fGeneral = nullptr;
    BView* fPeople = nullptr;
    BTextControl* fSummary = nullptr;
    BButton* fPress = nullptr;
};

TEST_F(TabViewTest, TheFirstTabShowsFirstAndClicksSwitch)
{
    MakeTabs();
    ShowAndWait();
    EXPECT_EQ(fTabs->CountTabs(), 2);
    EXPECT_EQ(fTabs->Selection(), 0);
    EXPECT_EQ(tester.ShownText(fTabs), BString("General"));
    EXPECT_TRUE(tester.IsShown(fSummary));
    EXPECT_FALSE(tester.IsShown(fPress));
    SaveScreenshot("tabs_general");

    ASSERT_TRUE(ClickTab(1));
    EXPECT_EQ(fTabs->Selection(), 1);
    EXPECT_EQ(tester.ShownText(fTabs), BString("People"));
    EXPECT_TRUE(tester.IsShown(fPress));
    EXPECT_FALSE(tester.IsShown(fSummary));
    EXPECT_TRUE(fTabs->TabAt(1)->IsSelected());
    EXPECT_FALSE(fTabs->TabAt(0)->IsSelected());
    // The shown tab's views take clicks.
    ASSERT_TRUE(tester.Click(fPress));
    // The button's message is handled on the window's thread, so the count may lag behind the
    // click and has to be waited for.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count('prss') == 1; }));
    SaveScreenshot("tabs_people");

    ASSERT_TRUE(ClickTab(0));
    EXPECT_EQ(fTabs->Selection(), 0);
    EXPECT_TRUE(tester.IsShown(fSummary));
    EXPECT_FALSE(tester.IsShown(fPress));
}

TEST_F(TabViewTest, ViewsKeepTheirFramesInTheAreaBelowTheTabs)
{
    MakeTabs();
    ShowAndWait();
    const float tabHeight = fTabs->TabHeight();
    EXPECT_GT(tabHeight, FontHeight());
    EXPECT_EQ(fGeneral->Frame(), fContent);
    EXPECT_EQ(fPeople->Frame(), fContent);
    // The area starts below the tab row and takes the rest of the tab view.
    const BRect bounds = fTabs->Bounds();
    EXPECT_EQ(fTabs->ContainerFrame(), BRect(0, std::round(tabHeight), bounds.right, bounds.bottom));
    EXPECT_EQ(fGeneral->Parent(), fTabs->ContainerView());
    // Inside the window: tab view at (1, 2), the area below the tabs, the view in it.
    EXPECT_EQ(tester.ShownFrame(fGeneral).LeftTop(), BPoint(3, 4 + std::round(tabHeight)));
    EXPECT_TRUE(tester.ShowsTextWhole(fSummary));
    // Each tab lies in the tab row.
    for (int32 i = 0; i < 2; i++) {
        const BRect tab = fTabs->TabFrame(i);
        EXPECT_GE(tab.top, 0);
        EXPECT_LE(tab.bottom, tabHeight);
    }
    EXPECT_FALSE(fTabs->TabFrame(2).IsValid());
}

TEST_F(TabViewTest, LabelsArePlainText)
{
    MakeWindow();
    auto* tabs = Add(new BTabView(BRect(5, 5, 295, 245), "tabs"));
    // An ampersand could be taken for a shortcut marker, tags for markup, and "&&" for one escaped
    // ampersand; each must come through unchanged.
    const char* labels[] = { "Tom & Jerry", "<b>bold</b>", "&&" };
    for (const char* label : labels) {
        auto* tab = new BTab;
        tab->SetLabel(label); // before it joins the tab view, too
        tabs->AddTab(new BView(BRect(0, 0, 100, 100), "page", B_FOLLOW_ALL_SIDES, 0), tab);
    }
    ShowAndWait();
    for (int32 i = 0; i < 3; i++) {
        const BRect tab = tabs->TabFrame(i);
        ASSERT_TRUE(tester.Click(tabs, BPoint((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2)));
        EXPECT_EQ(tester.ShownText(tabs), BString(labels[i]));
        EXPECT_STREQ(tabs->TabAt(i)->Label(), labels[i]);
    }
    // A new label shows at once.
    Locked([&] { tabs->TabAt(2)->SetLabel("A & B"); });
    // The loop ended on tab 2, so its label is the one ShownText reads.
    EXPECT_EQ(tester.ShownText(tabs), BString("A & B"));
}

TEST_F(TabViewTest, TabsAreCountedFoundAndRemoved)
{
    MakeTabs();
    // A tab made for a view that comes alone.
    auto* third = new BView(fContent, "third", B_FOLLOW_ALL_SIDES, 0);
    fTabs->AddTab(third);
    ASSERT_EQ(fTabs->CountTabs(), 3);
    BTab* tab = fTabs->TabAt(2);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->View(), third);
    EXPECT_EQ(tab->TabView(), fTabs);
    EXPECT_EQ(fTabs->IndexOf(tab), 2);
    EXPECT_EQ(fTabs->TabAt(3), nullptr);
    EXPECT_EQ(fTabs->IndexOf(nullptr), -1);

    ShowAndWait();
    Locked([&] { fTabs->Select(1); });
    EXPECT_TRUE(tester.IsShown(fPress));
    // Removing the shown tab shows another one; the removed tab comes back with its view.
    BTab* removed = nullptr;
    // Index 1 is People, selected just above, so the tab view has to choose a new selection
    // itself.
    Locked([&] { removed = fTabs->RemoveTab(1); });
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->View(), fPeople);
    EXPECT_EQ(removed->TabView(), nullptr);
    EXPECT_EQ(fPeople->Parent(), nullptr);
    EXPECT_EQ(fTabs->CountTabs(), 2);
    // The third tab moves down from index 2 to 1 to close the gap.
    EXPECT_EQ(fTabs->TabAt(1), tab);
    const int32 selected = fTabs->Selection();
    // Either remaining tab may be chosen, but no selection at all fails; the next check then looks
    // for the chosen page's own view.
    EXPECT_TRUE(selected == 0 || selected == 1);
    EXPECT_TRUE(tester.IsShown(selected == 0 ? static_cast<BView*>(fSummary) : third));
    delete removed; // with its view
}

} // namespace
