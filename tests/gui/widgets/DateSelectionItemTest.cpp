/*
 * Checks a row of five menu fields that shows a time and reads it back rounded down to the quarter
 * hour. Each test runs once per entry of kMoments: the fixture fixes the zone and the clock, then
 * builds the item in a shown window, because the years on offer start at the clock's year. Tests
 * set dates or choose menu entries as a user would, then compare the texts shown with the time
 * returned. Their calls on the item itself go through Locked. Expected times come from LocalTime
 * in the same zone, so they follow its daylight saving.
 */
#include "tests/support/LocalTime.h"
#include "tests/support/ScopedTimeZone.h"

#include "widgets/DateSelectionItem.h"

#include <interface/Font.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>
#include <kernel/testing/ClockSetting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// The view names the fields are found by, in left-to-right order. Shown returns its texts in this
// order, so the expected lists in the tests must keep it too.
const char* const kFieldNames[] = { "year", "month", "day", "hour", "minute" };

bool IsLeap(int year)
{
    // Century years are common unless 400 divides them: 2100 has no 29 February, 2000 has one.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Seconds east of UTC in force at the moment, in the process's current zone: 3600 for Berlin in
// winter, 7200 in summer, -18000 for New York in winter.
long Offset(time_t moment)
{
    struct tm local = {};
    localtime_r(&moment, &local);
    return local.tm_gmtoff;
}

// The first moment of the year's clock change in the given direction (forward: the offset from UTC
// grows), or 0 when the zone has none that year.
time_t ClockChange(int year, bool forward)
{
    const time_t end = LocalTime(year + 1, 1, 1, 0, 0);
    for (time_t hour = LocalTime(year, 1, 1, 0, 0); hour + 3600 <= end; hour += 3600) {
        // An hour is of interest when the offset differs between its two ends and moves the wanted
        // way; a change in the other direction is stepped over and the scan goes on.
        if (Offset(hour + 3600) == Offset(hour) || (Offset(hour + 3600) > Offset(hour)) != forward)
            continue;
        time_t before = hour;
        time_t after = hour + 3600;
        // The old offset holds at before and the new one at after throughout the halving. From
        // 3600 seconds apart, 12 rounds bring them to neighbouring seconds, and after is then the
        // first second with the new offset.
        while (after - before > 1) {
            const time_t middle = before + (after - before) / 2;
            (Offset(middle) == Offset(before) ? before : after) = middle;
        }
        return after;
    }
    return 0;
}

// The last year a date can have.
constexpr int kLastStoredYear = 9999;

// A "now" the item is built at: a local date and time in a time zone.
struct Moment {
    // Ends up in the test's name and in the screenshot's file name, so it must be unique and made
    // of letters, digits or underscores.
    const char* name;
    const char* zone;
    int year, month, day, hour, minute;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name with it;
// without it a failure would show the struct as raw bytes.
void PrintTo(const Moment& moment, std::ostream* out)
{
    *out << moment.name;
}

// The cases cover a year's last minute, a leap day and the days the clocks change. On the spring
// days 03:30 lies just past the hour from 02:00 to 03:00 that the clocks skip; on the autumn days
// noon lies clear of the hour that occurs twice. So every local time here names exactly one
// moment.
const Moment kMoments[] = {
    { "YearsLastMinute", "Europe/Berlin", 2026, 12, 31, 23, 59 },
    { "LeapDay2028", "Europe/Berlin", 2028, 2, 29, 12, 0 },
    { "BerlinClocksGoForward2027", "Europe/Berlin", 2027, 3, 28, 3, 30 },
    { "BerlinClocksGoBack2027", "Europe/Berlin", 2027, 10, 31, 12, 0 },
    { "NewYorkClocksGoForward2027", "America/New_York", 2027, 3, 14, 3, 30 },
    { "NewYorkClocksGoBack2028", "America/New_York", 2028, 11, 5, 12, 0 },
    { "A2037Day", "Europe/Berlin", 2037, 7, 1, 9, 10 },
    { "Last2037Minute", "America/New_York", 2037, 12, 31, 23, 59 },
};

std::string ScreenshotPath(const char* name)
{
    // getenv returns null when the variable is unset, and a null pointer must not reach the path
    // operator. A folder per platform keeps the pictures of one from overwriting those of another.
    const char* platform = getenv("QT_QPA_PLATFORM");
    std::filesystem::path folder = std::filesystem::path(WENDLOW_SCREENSHOT_DIR) / (platform ? platform : "default");
    // A folder that exists already is no error here, so each case may call this.
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// A shown window holding one item where the task window puts it: (12, 25), 276 wide, H + 10 high,
// built with the clock set to the case's moment in the case's zone.
class DateSelectionItemTest : public testing::TestWithParam<Moment> {
protected:
    void SetUp() override
    {
        font_height height;
        be_plain_font->GetHeight(&height);
        fH = height.ascent + height.descent;
        const Moment& now = GetParam();
        fNow = LocalTime(now.year, now.month, now.day, now.hour, now.minute);
        // The clock must be set before the item is built below, since the item takes its first
        // year and its first date from the time at that point.
        fClock.Set(fNow);
        fWindow = new BWindow(
            BRect(100, 100, 400, 100 + fH + 60), "Date chooser", B_TITLED_WINDOW, B_NOT_ZOOMABLE | B_NOT_RESIZABLE);
        BView* background = new BView(fWindow->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
        background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        // The right edge 288 is 12 + 276 and the bottom fH + 35 is 25 + (fH + 10). The layout
        // tests count on these numbers.
        fItem = new DateSelectionItem(
            BRect(12, 25, 288, fH + 35), "Date", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
        background->AddChild(fItem);
        fWindow->AddChild(background);
        fWindow->Show();
        // A fatal failure in SetUp keeps the test body from running, so the tests may take the
        // window as shown.
        ASSERT_EQ(fTester.WaitForWindow("Date chooser"), fWindow);
        Locked([&] {
            auto* year = static_cast<BMenuField*>(fItem->FindView("year"));
            // A new item has no years added yet, so its topmost entry is the first offered year.
            // Tests that add earlier years rely on this having been read beforehand.
            fFirstYear = atoi(year->Menu()->ItemAt(0)->Label());
        });
        // Ten years are offered, both ends included: 2026 gives 2026 to 2035. Close to 9999 the
        // list is shorter.
        fLastYear = std::min(fFirstYear + 9, kLastStoredYear);
    }

    void TearDown() override
    {
        fTester.RunOnThread([&] {
            // Quit expects a locked window and destroys it along with its views, so no Unlock
            // follows and fWindow and fItem are dangling from here on.
            fWindow->Lock();
            fWindow->Quit();
        });
    }

    // Runs the function on another thread with the window locked, as the window's owner would.
    void Locked(const std::function<void()>& function)
    {
        // An ASSERT returns from its own lambda and not from the test. If the lock fails, the
        // function is not run and the test goes on with the failure recorded; if an ASSERT fails
        // inside the function, Unlock is still reached.
        fTester.RunOnThread([&] {
            ASSERT_TRUE(fWindow->Lock());
            function();
            fWindow->Unlock();
        });
    }

    void SetDate(time_t when)
    {
        Locked([&] { fItem->SetDate(when); });
    }

    time_t GetDate()
    {
        // Stays 0 if the window can't be locked, which is also what a disabled item reads as; the
        // failed lock is reported by Locked.
        time_t date = 0;
        Locked([&] { date = fItem->GetDate(); });
        return date;
    }

    BView* Field(const char* name) { return fTester.FindView(fWindow, name); }

    // What the five fields show, in order.
    std::vector<BString> Shown()
    {
        std::vector<BString> shown;
        for (const char* name : kFieldNames)
            shown.push_back(fTester.ShownText(Field(name)));
        return shown;
    }

    // Without padding, as the year menu writes its labels: year 1 is "1". The two-digit fields
    // need their zero added elsewhere.
    static BString Number(int value) { return BString(std::to_string(value)); }

    // The k-th offered year, or the last one where fewer are offered.
    int Year(int k) const { return std::min(fFirstYear + k, fLastYear); }

    // Members are built in this order and destroyed in reverse. The zone is therefore in force
    // before SetUp calls LocalTime, and both zone and clock outlast the tester.
    ScopedTimeZone fZone { GetParam().zone };
    ClockSetting fClock { 0 };
    BInterfaceTester fTester;
    float fH = 0;
    time_t fNow = 0;
    int fFirstYear = 0;
    int fLastYear = 0;
    BWindow* fWindow = nullptr;
    DateSelectionItem* fItem = nullptr;
};

// Builds each menu afresh, apart from those the item shows. The marks expected are the same for
// every moment, so they are the menus' own defaults and not the current time.
TEST_P(DateSelectionItemTest, MenusOfferTheirValuesWithTheFirstChoiceMarked)
{
    struct Row {
        const char* what;
        std::function<BPopUpMenu*()> build;
        std::vector<BString> labels;
        // An index, not a value. For the hours the two agree, since the menu starts at "00": index
        // 12 is "12".
        int32 marked;
    };
    std::vector<BString> years;
    for (int year = fFirstYear; year <= fLastYear; year++)
        years.push_back(Number(year));
    auto twoDigits = [](int first, int last) {
        std::vector<BString> labels;
        for (int value = first; value <= last; value++)
            labels.push_back(BString(value < 10 ? "0" + std::to_string(value) : std::to_string(value)));
        return labels;
    };
    const Row rows[] = {
        { "year", [&] { return fItem->GetYearMenu(); }, years, 0 },
        { "month", [&] { return fItem->GetMonthMenu(); }, twoDigits(1, 12), 0 },
        { "day", [&] { return fItem->GetDayMenu(); }, twoDigits(1, 31), 0 },
        { "hour", [&] { return fItem->GetHourMenu(); }, twoDigits(0, 23), 12 },
        { "minute", [&] { return fItem->GetMinuteMenu(); }, { "00", "15", "30", "45" }, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Locked([&] {
            // The builder hands over a menu that belongs to the caller, hence the delete at the
            // end.
            BPopUpMenu* menu = row.build();
            EXPECT_TRUE(menu->IsRadioMode());
            EXPECT_TRUE(menu->IsLabelFromMarked());
            std::vector<BString> labels;
            for (int32 i = 0; i < menu->CountItems(); i++) {
                labels.push_back(menu->ItemAt(i)->Label());
                EXPECT_EQ(menu->ItemAt(i)->Message(), nullptr) << "item " << i << " carries a message";
            }
            EXPECT_EQ(labels, row.labels);
            EXPECT_EQ(menu->IndexOf(menu->FindMarked()), row.marked);
            delete menu;
        });
    }
}

TEST_P(DateSelectionItemTest, NewItemShowsNowToTheQuarterHour)
{
    EXPECT_EQ(fFirstYear, GetParam().year);
    Locked([&] { EXPECT_TRUE(fItem->IsEnabled()); });

    const Moment& now = GetParam();
    // The remainder is taken off the minute alone: 23:59 becomes 23:45 and 09:10 becomes 09:00,
    // with hour and day untouched.
    EXPECT_EQ(GetDate(), LocalTime(now.year, now.month, now.day, now.hour, now.minute - now.minute % 15));
    for (const char* name : kFieldNames)
        EXPECT_TRUE(fTester.IsShownEnabled(Field(name))) << name;
}

TEST_P(DateSelectionItemTest, TimeOfDayShowsRoundedDownToTheQuarterHour)
{
    struct Row {
        int hour;
        int minute;
        int second;
        const char* shownHour;
        const char* shownMinute;
    };
    const Row rows[] = {
        { 10, 14, 59, "10", "00" },
        { 10, 15, 0, "10", "15" },
        { 10, 29, 30, "10", "15" },
        { 10, 30, 0, "10", "30" },
        { 10, 44, 0, "10", "30" },
        { 10, 45, 0, "10", "45" },
        { 9, 5, 0, "09", "00" },
        { 0, 0, 0, "00", "00" },
        { 23, 59, 59, "23", "45" },
    };
    // A year after the clock's, with a June day far from any clock change, so what is shown can't
    // be left over from the item's first date.
    const int year = Year(1);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.hour) + ":" + std::to_string(row.minute) + ":" + std::to_string(row.second));
        SetDate(LocalTime(year, 6, 7, row.hour, row.minute, row.second));
        const std::vector<BString> expected = { Number(year), "06", "07", row.shownHour, row.shownMinute };
        EXPECT_EQ(Shown(), expected);
    }
}

TEST_P(DateSelectionItemTest, ReadsBackWhatWasSetToTheQuarterHourAcrossDaylightSaving)
{
    const int y = Year(1);
    // Without the zone's data the C library falls back to UTC, and there is no daylight saving to cross.
    const time_t forward = ClockChange(y, true);
    const time_t back = ClockChange(y, false);
    if (forward == 0 || back == 0)
        GTEST_SKIP() << "no daylight saving time in " << GetParam().zone << " here: is tzdata installed?";
    // How long the repeated stretch lasts: in Berlin 7200 - 3600 = 3600 seconds. A local time
    // inside it names two moments, which the five fields can't tell apart, so the rows below keep
    // outside it. In Berlin they are 01:50 before it and 03:20 after it, read back as 01:45 and
    // 03:15.
    const long repeated = Offset(back - 1) - Offset(back);
    // The next leap year from the first offered one on: 2026 leads to 2028, 2037 to 2040. Both are
    // among the ten on offer.
    int leap = fFirstYear;
    while (!IsLeap(leap))
        leap++;
    struct Row {
        const char* what;
        time_t when;
    };
    const Row rows[] = {
        { "winter", LocalTime(y, 1, 15, 12, 7, 13) },
        { "summer", LocalTime(y, 7, 1, 13, 37, 42) },
        { "just before the clocks go forward", forward - 1 },
        { "just after the clocks go forward", forward },
        { "before the hour the clocks repeat", back - repeated - 600 },
        { "after the hour the clocks repeat", back + repeated + 1200 },
        { "leap day", LocalTime(leap, 2, 29, 18, 30, 0) },
        { "last minute of the last offered year", LocalTime(fLastYear, 12, 31, 23, 59, 59) },
        { "first moment of the first offered year", LocalTime(fFirstYear, 1, 1, 0, 0, 0) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct tm local = {};
        localtime_r(&row.when, &local);
        // Worked out on the moment itself, not through LocalTime, so the daylight saving offset
        // stays that of the moment set. For 13:37:42 it takes off 7 * 60 + 42 = 462 seconds,
        // leaving 13:30:00.
        const time_t expected = row.when - (local.tm_min % 15) * 60 - local.tm_sec;
        SetDate(row.when);
        EXPECT_EQ(GetDate(), expected) << "set " << row.when;
    }
}

// The day menu offers 31 days whatever the month, so a user can pick a day that doesn't exist. The
// surplus days run on: 31 April is 1 May, 30 February of a leap year is 1 March. The last row is
// the counterpart that must not carry.
TEST_P(DateSelectionItemTest, DayTheMonthLacksCarriesIntoTheNextMonth)
{
    // Year(1) may itself be a leap year: for the 2027 cases it is 2028, and the loop moves on to
    // 2029.
    int common = Year(1);
    while (IsLeap(common))
        common++;
    int leap = fFirstYear;
    while (!IsLeap(leap))
        leap++;
    struct Row {
        const char* what;
        int year;
        const char* month;
        const char* day;
        time_t expected;
    };
    const Row rows[] = {
        { "31 April", common, "04", "31", LocalTime(common, 5, 1, 8, 15) },
        { "29 February, common year", common, "02", "29", LocalTime(common, 3, 1, 8, 15) },
        { "30 February, leap year", leap, "02", "30", LocalTime(leap, 3, 1, 8, 15) },
        { "29 February, leap year", leap, "02", "29", LocalTime(leap, 2, 29, 8, 15) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts again from the 1st of a month, so that choosing the month can't carry by
        // itself and the result depends on the day chosen.
        SetDate(LocalTime(row.year, 1, 1, 8, 15));
        ASSERT_TRUE(fTester.ChooseMenuItem(Field("month"), row.month));
        ASSERT_TRUE(fTester.ChooseMenuItem(Field("day"), row.day));
        EXPECT_EQ(GetDate(), row.expected);
    }
}

TEST_P(DateSelectionItemTest, ChoosingItemsChangesTheDate)
{
    // The start differs from the choices in all five fields, so a choice that had no effect would
    // show up in the comparison.
    SetDate(LocalTime(fFirstYear, 1, 1, 12, 0));
    const BString year = Number(Year(2));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("year"), year.String()));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("month"), "07"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("day"), "14"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("hour"), "08"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("minute"), "45"));

    const std::vector<BString> expected = { year, "07", "14", "08", "45" };
    EXPECT_EQ(Shown(), expected);
    EXPECT_EQ(GetDate(), LocalTime(Year(2), 7, 14, 8, 45));
}

// While disabled, the item reads as 0, but its marks stay and can still be moved by SetDate.
// Enabling it again brings back the date last set, here the second and not the first.
TEST_P(DateSelectionItemTest, DisabledItemReadsZeroAndKeepsItsChoice)
{
    const time_t first = LocalTime(Year(1), 5, 6, 7, 30);
    SetDate(first);
    Locked([&] {
        fItem->SetEnabled(false);
        EXPECT_FALSE(fItem->IsEnabled());
    });
    EXPECT_EQ(GetDate(), 0);
    for (const char* name : kFieldNames)
        EXPECT_FALSE(fTester.IsShownEnabled(Field(name))) << name;
    std::vector<BString> labels;
    EXPECT_FALSE(fTester.OpenMenu(Field("hour"), &labels, 0)) << "a disabled field opened";

    const std::vector<BString> firstShown = { Number(Year(1)), "05", "06", "07", "30" };
    EXPECT_EQ(Shown(), firstShown);

    // Setting a date while disabled changes the marks only.
    const time_t second = LocalTime(Year(3), 11, 12, 13, 45);
    SetDate(second);
    Locked([&] { EXPECT_FALSE(fItem->IsEnabled()); });
    EXPECT_EQ(GetDate(), 0);
    const std::vector<BString> secondShown = { Number(Year(3)), "11", "12", "13", "45" };
    EXPECT_EQ(Shown(), secondShown);

    Locked([&] {
        fItem->SetEnabled(true);
        EXPECT_TRUE(fItem->IsEnabled());
    });
    EXPECT_EQ(GetDate(), second);
    for (const char* name : kFieldNames)
        EXPECT_TRUE(fTester.IsShownEnabled(Field(name))) << name;
}

// Years added by one row stay in the menu for the next, so the expected list grows. Starting from
// 2026 to 2035, the rows add 2025, 2036, 1970 and 2037, and the menu ends up as 1970, 2025, the
// offered ten, 2036, 2037.
TEST_P(DateSelectionItemTest, YearOutsideTheOfferedTenIsAddedInOrderAndMarked)
{
    struct Row {
        const char* what;
        int year;
        bool before; // comes before the offered ten
    };
    const Row rows[] = {
        { "the year before the first", fFirstYear - 1, true },
        { "the year after the last", fLastYear + 1, false },
        { "1970", 1970, true },
        { "2037", 2037, false },
    };
    std::vector<BString> before;
    std::vector<BString> after;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.year >= fFirstYear && row.year <= fLastYear)
            continue; // 2037 is offered from 2028 on
        const std::vector<BString>& added = row.before ? before : after;
        if (std::find(added.begin(), added.end(), Number(row.year)) != added.end())
            continue; // 2037 is also the year after the last in 2027
        // Going back to an offered year first makes the second call move the mark away from it,
        // rather than from a year the row before added.
        SetDate(LocalTime(Year(3), 5, 6, 7, 30));
        SetDate(LocalTime(row.year, 8, 9, 10, 45));
        const std::vector<BString> expected = { Number(row.year), "08", "09", "10", "45" };
        EXPECT_EQ(Shown(), expected);
        EXPECT_EQ(GetDate(), LocalTime(row.year, 8, 9, 10, 45));

        (row.before ? before : after).push_back(Number(row.year));
        // Sorting labels as text gives the order of the years because all of them have four
        // digits.
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        std::vector<BString> years = before;
        for (int year = fFirstYear; year <= fLastYear; year++)
            years.push_back(Number(year));
        years.insert(years.end(), after.begin(), after.end());
        std::vector<BString> labels;
        ASSERT_TRUE(fTester.OpenMenu(Field("year"), &labels));
        EXPECT_EQ(labels, years) << "the offered years stay, the others stand before and after them";
    }

    // The user may go back to an offered year, and to the added one again. (From an early year: the
    // test window stands at the top of the screen, where a menu opening at a late year scrolls.)
    SetDate(LocalTime(fFirstYear - 1, 8, 9, 10, 45));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("year"), Number(Year(2)).String()));
    EXPECT_TRUE(fTester.WaitFor([&] { return GetDate() == LocalTime(Year(2), 8, 9, 10, 45); }));
    // The added year can be chosen again only because its entry stays in the menu after another
    // year is marked.
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("year"), Number(fFirstYear - 1).String()));
    EXPECT_TRUE(fTester.WaitFor([&] { return GetDate() == LocalTime(fFirstYear - 1, 8, 9, 10, 45); }));
}

TEST_P(DateSelectionItemTest, FieldsStartWhereTheRowPlacesThem)
{
    const float w4 = be_plain_font->StringWidth("1970");
    const float w2 = be_plain_font->StringWidth("01");
    struct Row {
        const char* name;
        float left;
    };
    // Each field takes its text width plus 20; the hour takes 20 more for its "at" label, which
    // matches the divider checked below. If w4 were 28 and w2 14, the fields would start at 0, 48,
    // 82, 116 and 170.
    const Row rows[] = {
        { "year", 0 },
        { "month", w4 + 20 },
        { "day", w4 + w2 + 40 },
        { "hour", w4 + 2 * w2 + 60 },
        { "minute", w4 + 3 * w2 + 100 },
    };
    // The kit places views on whole pixels.
    Locked([&] {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            BView* field = fItem->FindView(row.name);
            ASSERT_NE(field, nullptr);
            // A frame is given in its parent's coordinates, so the positions above hold only for
            // direct children of the item.
            EXPECT_EQ(field->Parent(), fItem);
            const BRect frame = field->Frame();
            EXPECT_NEAR(frame.left, row.left, 0.5);
            EXPECT_NEAR(frame.top, 0, 0.5);
            EXPECT_NEAR(frame.bottom, fH + 10, 0.5);
        }
        BMenuField* hour = static_cast<BMenuField*>(fItem->FindView("hour"));
        EXPECT_STREQ(hour->Label(), "at");
        EXPECT_FLOAT_EQ(hour->Divider(), 20);
    });
}

TEST_P(DateSelectionItemTest, EveryFieldShowsWholeBesideTheNext)
{
    // The widest labels of each menu; the screenshot shows the last.
    const time_t dates[] = {
        LocalTime(fFirstYear, 1, 1, 0, 0),
        LocalTime(Year(8), 8, 28, 8, 45),
        LocalTime(fLastYear, 12, 30, 23, 30),
    };
    for (time_t date : dates) {
        SetDate(date);
        // Starts left of the window so that the first field passes. After that each field must
        // begin strictly beyond the right edge of the one before.
        float right = -1;
        for (const char* name : kFieldNames) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(date));
            EXPECT_TRUE(fTester.ShowsTextWhole(Field(name)));
            const BRect shown = fTester.ShownFrame(Field(name));
            EXPECT_GT(shown.left, right) << "runs into the field before it";
            right = shown.right;
        }
        // The item's right edge counted in the window: it starts at 12 and is 276 wide.
        EXPECT_LE(right, 12 + 276) << "beyond the item";
    }
    // One picture per moment: the cases run side by side.
    const std::string name = std::string("date_selection_item_") + GetParam().name;
    EXPECT_TRUE(fTester.SaveScreenshot(fWindow, ScreenshotPath((name + ".png").c_str()).c_str()));
    Locked([&] { fItem->SetEnabled(false); });
    EXPECT_TRUE(fTester.SaveScreenshot(fWindow, ScreenshotPath((name + "_disabled.png").c_str()).c_str()));
}

TEST_P(DateSelectionItemTest, TheLatestChoiceIsReadBackWhole)
{
    // The latest choice there is: the last offered year's last quarter hour, chosen as a user would.
    SetDate(LocalTime(fFirstYear, 1, 1, 12, 0));
    // The year goes first and the month before the day, so the 31st is chosen with December
    // already marked.
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("year"), Number(fLastYear).String()));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("month"), "12"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("day"), "31"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("hour"), "23"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("minute"), "45"));
    const time_t latest = GetDate();
    EXPECT_EQ(latest, LocalTime(fLastYear, 12, 31, 23, 45));
    EXPECT_GT(latest, 0) << "wrapped";
    std::vector<BString> labels;
    ASSERT_TRUE(fTester.OpenMenu(Field("year"), &labels));
    // No date outside the offered years was set in this test, so the menu must still end with the
    // last of the ten.
    EXPECT_EQ(labels.back(), Number(fLastYear));
}

// The generator puts the moment's name in place of a running number, as in
// Moments/DateSelectionItemTest.ChoosingItemsChangesTheDate/LeapDay2028. It also covers the test
// further down, since GoogleTest joins tests and values when it is initialised.
INSTANTIATE_TEST_SUITE_P(Moments, DateSelectionItemTest, testing::ValuesIn(kMoments),
    [](const testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

} // namespace

// Times are 64 bits wide: a date past 2038 or before 1901 is shown, chosen through the menus and read
// back as itself, not wrapped into the 32 bits of older entries, whatever year it is now. (Each row sets
// its date, as a window does with a stored time.)
TEST_P(DateSelectionItemTest, DatesOfEveryYearFromOneTo9999AreShownAndReadBack)
{
    struct Row {
        const char* what;
        int year, month, day, hour, minute;
    };
    // The largest 32-bit time is 03:14:07 UTC on 19 January 2038. In Berlin 04:00 that day is
    // 03:00 UTC, still within it, and 04:15 is 03:15 UTC, just past it. The rows before 1970 give
    // negative times, which must come back as they are.
    const Row rows[] = {
        { "the end of 2028", 2028, 12, 31, 23, 45 },
        { "the end of 2037", 2037, 12, 31, 23, 45 },
        { "the last quarter hour of 32 bits", 2038, 1, 19, 4, 0 },
        { "the quarter hour after it", 2038, 1, 19, 4, 15 },
        { "29 February 2040", 2040, 2, 29, 10, 0 },
        { "the autumn change of 2040", 2040, 10, 28, 1, 30 },
        { "1901", 1901, 12, 13, 12, 0 },
        { "1900", 1900, 1, 1, 0, 0 },
        { "year 1", 1, 1, 2, 12, 0 },
        { "the last quarter hour of 9999", 9999, 12, 31, 23, 45 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const time_t when = LocalTime(row.year, row.month, row.day, row.hour, row.minute);
        SetDate(when);
        // Room for two digits and the terminating zero, enough for values up to 59.
        char month[3], day[3], hour[3], minute[3];
        snprintf(month, sizeof(month), "%02d", row.month);
        snprintf(day, sizeof(day), "%02d", row.day);
        snprintf(hour, sizeof(hour), "%02d", row.hour);
        snprintf(minute, sizeof(minute), "%02d", row.minute);
        const std::vector<BString> shown = { Number(row.year), month, day, hour, minute };
        EXPECT_EQ(Shown(), shown);
        EXPECT_EQ(GetDate(), when);
    }

    // A choice made through the menu on a date past 2038 stays there.
    SetDate(LocalTime(2040, 2, 29, 10, 0));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("hour"), "09"));
    ASSERT_TRUE(fTester.ChooseMenuItem(Field("minute"), "30"));
    EXPECT_TRUE(fTester.WaitFor([&] { return GetDate() == LocalTime(2040, 2, 29, 9, 30); }));
    // Shows that the date chosen lies past the 32-bit range, so the comparison above can't have
    // passed on a wrapped value.
    EXPECT_GT(GetDate(), INT32_MAX);

    // A moment in no year from 1 to 9999 gets no year item: the year shown stays.
    const time_t beyond = LocalTime(10000, 6, 1, 12, 0);
    // As a time, -1 is the last second of 1969 in UTC. Without this check a failed conversion
    // would put that moment to the test instead of year 10000.
    ASSERT_NE(beyond, -1);
    SetDate(beyond);
    EXPECT_EQ(fTester.ShownText(Field("year")), "2040");
    std::vector<BString> labels;
    ASSERT_TRUE(fTester.OpenMenu(Field("year"), &labels));
    EXPECT_EQ(std::count(labels.begin(), labels.end(), BString("10000")), 0);
    // The years the rows added are all still there, sorted as numbers: "1" from the year 1 row
    // comes first and "9999" last.
    EXPECT_EQ(labels.front(), "1");
    EXPECT_EQ(labels.back(), "9999");
}
