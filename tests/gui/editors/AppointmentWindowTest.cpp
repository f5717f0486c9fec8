/*
 * Drives an AppointmentWindow with simulated clicks, keys and typing, and checks which times and
 * texts end up in the entry's attributes. A test makes an Appointment in memory or a file in the
 * Appointments folder and opens a window on it. It then reads or works the controls and in most
 * cases closes the window, either expecting no prompt or answering Save. Results are read back as
 * typed attribute bytes or as a snapshot of the file, so a needless rewrite shows as well as a
 * wrong value. The rule behind most tests is that the stored start and end stay byte for byte as
 * they were unless the user works the date section. Tables of rows repeat the same steps for
 * missing, odd and very late times.
 */
#include "EntryWindowFixture.h"

#include "editors/AppointmentWindow.h"
#include "entries/Appointment.h"
#include "widgets/DateSelectionItem.h"

#include <app/AppDefs.h>
#include <interface/CheckBox.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// In seconds, as are the other durations here, so that they can be added to a time_t directly.
const time_t kHour = 3600;
// 9 h 45 min, or 35100 seconds: the highest hour and minute choices that the tests pick from the
// two duration menus.
const time_t kLongest = 9 * 3600 + 45 * 60;

// A TIME attribute as an entry stores it: 4 bytes while the time fits 32 bits, 8 beyond.
std::optional<std::string> Time(time_t value)
{
    // Both bounds are included: 2147483647 still gives 4 bytes, and one second more gives 8. The
    // result is an optional so that it compares directly with what Attr returns, where a missing
    // attribute is nullopt.
    if (value >= INT32_MIN && value <= INT32_MAX)
        return TypedNumber<int32>("TIME", static_cast<int32>(value));
    // The attribute type stays TIME at either width; only the length of the value tells the two
    // forms apart.
    return TypedNumber<int64>("TIME", static_cast<int64>(value));
}

// Adds the appointment folder, a maker of appointment files and readers for the date section. The
// readers fetch values under the window's lock, because the window changes its views on a thread
// of its own.
class AppointmentWindowTest : public EntryWindowFixture {
protected:
    void SetUp() override
    {
        // The base goes first, since the folder is made inside the surroundings that it prepares.
        EntryWindowFixture::SetUp();
        MakeFolder("Appointments");
    }

    // The window gets the appointment and Open gets the window; no test here deletes either of
    // them.
    AppointmentWindow* OpenAppointment(Appointment* appointment) { return Open(new AppointmentWindow(appointment)); }
    AppointmentWindow* OpenFile(const std::string& path) { return OpenAppointment(new Appointment(RefFor(path))); }

    // An Appointment file; a time of 0 is left out.
    std::string MakeAppointmentFile(time_t start, time_t end, const std::string& summary = "Dentist")
    {
        // The description carries markup characters and a line end, so a close that rewrote the
        // text in another form would show in the snapshot comparisons.
        std::vector<std::pair<std::string, std::string>> attributes {
            { "APPOINTMENT:summary", TypedText(summary) },
            { "APPOINTMENT:description", TypedText("Bring the <b>card</b> & the form\n") },
            { "APPOINTMENT:category", TypedText("Health") },
        };
        // Since 0 means "leave out", a start at the epoch itself cannot be asked for. Time always
        // returns a filled optional, so it can be dereferenced without a check.
        if (start != 0)
            attributes.push_back({ "APPOINTMENT:start", *Time(start) });
        if (end != 0)
            attributes.push_back({ "APPOINTMENT:end", *Time(end) });
        // The path is the same on each call, which is why the tests that loop over several rounds
        // unlink the file between them.
        return MakeFile("Appointments/Dentist", "text/appointment", attributes);
    }

    time_t ChooserDate(BWindow* window)
    {
        // -1 differs from 0, the date an undated chooser reports, so a read that never took place
        // is not mistaken for "undated".
        time_t date = -1;
        Locked(window, [&] { date = static_cast<DateSelectionItem*>(window->FindView("Date"))->GetDate(); });
        return date;
    }
    bool Dated(BWindow* window)
    {
        // Reads the check box itself and not the state of the fields that depend on it;
        // DateSectionEnabled covers those.
        bool checked = false;
        Locked(window, [&] { checked = static_cast<BCheckBox*>(window->FindView("start_duration"))->Value() != 0; });
        return checked;
    }
    // Whether the chooser, the hour field and the minute field can be used.
    std::vector<bool> DateSectionEnabled(BWindow* window)
    {
        // The three states are read one after the other and not under one lock. A caller that has
        // just clicked should therefore wait until the whole vector matches, as a single read can
        // fall in the middle of a change.
        return { fTester.IsShownEnabled(View(window, "year")), fTester.IsShownEnabled(View(window, "hour_duration")),
            fTester.IsShownEnabled(View(window, "minutes_duration")) };
    }
};

// The start of 10:07:31 is chosen one second past the middle between 10:00 and 10:15. A chooser
// that rounded to the nearest quarter would show 10:15, so the expected 10:00 proves that it
// rounds down. That rounding must not count as an edit either.
TEST_F(AppointmentWindowTest, NewAppointmentOpensDatedForAnHourAndUntouchedStoresNothing)
{
    const time_t created = LocalTime(CurrentYear(), 7, 1, 10, 7, 31);
    Appointment* appointment = new Appointment();
    appointment->SetStart(created);
    appointment->SetEnd(created + kHour);
    // The times come from the test and not from a user, so the appointment is marked unmodified
    // before the window sees it. The close is then judged by what happens in the window alone.
    appointment->SetModified(false);
    AppointmentWindow* window = OpenAppointment(appointment);

    EXPECT_EQ(fTester.WindowTitle(window), "Appointment");
    EXPECT_EQ(Shown(window, "tab_view"), "General");
    EXPECT_TRUE(Dated(window));
    EXPECT_EQ(DateSectionEnabled(window), (std::vector<bool> { true, true, true }));
    EXPECT_EQ(Shown(window, "hour_duration"), "1");
    EXPECT_EQ(Shown(window, "minutes_duration"), "0");
    EXPECT_EQ(Shown(window, "alarm"), "Auto") << "no alarms of its own";
    EXPECT_EQ(ChooserDate(window), LocalTime(CurrentYear(), 7, 1, 10, 0));
    // Focus can arrive after the window is shown, so it is waited for and not read once.
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, "summary")); }));

    // The chooser's quarter hour is no change of the user's: no prompt, no blank appointment.
    ASSERT_TRUE(CloseWithoutPrompt(window)) << "the window asked or did not close";
    EXPECT_EQ(ClosedCount(), 1);
    EXPECT_TRUE(FilesIn("Appointments").empty());
}

// The chooser shows 10:00, but the user only types a summary, so the file must hold the original
// 10:07:31 and 11:07:31. Writing the shown time back would lose 7 minutes and 31 seconds.
TEST_F(AppointmentWindowTest, NewAppointmentWithASummaryKeepsTheTimesItWasMadeWith)
{
    const time_t created = LocalTime(CurrentYear(), 7, 1, 10, 7, 31);
    Appointment* appointment = new Appointment();
    appointment->SetStart(created);
    appointment->SetEnd(created + kHour);
    appointment->SetModified(false);
    AppointmentWindow* window = OpenAppointment(appointment);
    // The key goes to the window and not to a named view, so it reaches the summary only if that
    // already has the focus.
    ASSERT_TRUE(fTester.PressKey(window, 'x'));
    EXPECT_TRUE(WaitForShown(window, "summary", "x")) << "the summary has the focus at once";

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    // The test does not set the name of the new file, so the folder is listed and must hold
    // exactly one.
    std::vector<std::string> files = FilesIn("Appointments");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Attr(files[0], "APPOINTMENT:start"), Time(created));
    EXPECT_EQ(Attr(files[0], "APPOINTMENT:end"), Time(created + kHour));
    EXPECT_EQ(Attr(files[0], "APPOINTMENT:summary"), TypedText("x"));
    EXPECT_EQ(GetXattr(files[0], "user.mime_type"), "text/appointment");
}

// The appointment is given no times here, which does not matter to the alarm field: it still
// starts at Auto.
TEST_F(AppointmentWindowTest, AlarmFieldOffersTheCommonChoices)
{
    AppointmentWindow* window = OpenAppointment(new Appointment());
    EXPECT_EQ(Shown(window, "alarm"), "Auto");
    std::vector<std::string> labels;
    // The labels are copied out while the window is locked, as the menu items belong to the
    // window. The comparison afterwards covers their order as well as their text.
    Locked(window, [&] {
        BMenu* menu = static_cast<BMenuField*>(window->FindView("alarm"))->Menu();
        for (int32 i = 0; i < menu->CountItems(); i++)
            labels.push_back(menu->ItemAt(i)->Label());
    });
    EXPECT_EQ(labels,
        (std::vector<std::string> {
            "Auto", "Off", "At start", "5 min", "15 min", "30 min", "1 hour", "1 day", "Custom…" }));
}

// Which of the two times the file is given. In each row at least one is missing, which is enough
// to make the appointment undated.
struct Undated {
    const char* name;
    bool start;
    bool end;
    // Found by the test library through the argument's type, so a failure prints the row's name
    // and not its raw bytes.
    friend void PrintTo(const Undated& row, std::ostream* out) { *out << row.name; }
};

class UndatedAppointmentTest : public AppointmentWindowTest, public testing::WithParamInterface<Undated> { };

// One time alone does not date an appointment. With StartOnly the file holds 9:30 on 2 April, yet
// the box is unchecked, the chooser reports 0 and the fields are disabled. The lone time must
// still be in the file after the close, which the snapshot checks.
TEST_P(UndatedAppointmentTest, OpensUndatedAndClosesUntouchedWithoutWriting)
{
    const time_t when = LocalTime(CurrentYear(), 4, 2, 9, 30);
    std::string path = MakeAppointmentFile(GetParam().start ? when : 0, GetParam().end ? when + kHour : 0);
    std::string before = Snapshot(path);
    AppointmentWindow* window = OpenFile(path);

    EXPECT_FALSE(Dated(window));
    EXPECT_EQ(DateSectionEnabled(window), (std::vector<bool> { false, false, false }));
    EXPECT_EQ(ChooserDate(window), 0);
    ASSERT_TRUE(CloseWithoutPrompt(window));
    EXPECT_EQ(Snapshot(path), before);
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Times, UndatedAppointmentTest,
    testing::Values(
        Undated { "Neither", false, false }, Undated { "StartOnly", true, false }, Undated { "EndOnly", false, true }),
    [](const testing::TestParamInfo<Undated>& info) { return std::string(info.param.name); });

// The times a file holds, what the user does, and the times the file holds after the close.
struct StoredTimes {
    const char* name;
    bool start;
    bool end;
    // kToggledTwiceAndEdited clicks the check box twice, which brings it back to its first state
    // but counts as touching it, and then edits the summary like kSummaryEdited.
    enum { kUntouched, kSummaryEdited, kToggledTwiceAndEdited } action;
    // The two expected results are used only by the rows that save; an untouched row is checked by
    // its snapshot alone.
    bool startAfter;
    bool endAfter;
    friend void PrintTo(const StoredTimes& row, std::ostream* out) { *out << row.name; }
};

class StoredTimesTest : public AppointmentWindowTest, public testing::WithParamInterface<StoredTimes> { };

// Undated on close removes both times, unless the user never touched the check box: then the times
// are not written at all, a lone start or end included.
TEST_P(StoredTimesTest, TimesFollowTheDateSectionAlone)
{
    const StoredTimes& row = GetParam();
    const time_t start = LocalTime(CurrentYear(), 4, 2, 9, 30);
    // The end is three hours after the start even when the start is left out, so an end-only file
    // holds 12:30 with no 9:30 beside it.
    std::string path = MakeAppointmentFile(row.start ? start : 0, row.end ? start + 3 * kHour : 0);
    const std::string before = Snapshot(path);
    AppointmentWindow* window = OpenFile(path);
    EXPECT_EQ(Dated(window), row.start && row.end);

    // Nothing is saved on this path, so there is no prompt to answer, and the equal snapshot
    // already covers both times.
    if (row.action == StoredTimes::kUntouched) {
        ASSERT_TRUE(CloseWithoutPrompt(window)) << "the window asked or did not close";
        EXPECT_EQ(Snapshot(path), before);
        return;
    }
    if (row.action == StoredTimes::kToggledTwiceAndEdited) {
        // Each click is followed by a wait for the box to flip, so the second click is sent only
        // after the first has taken effect and the box surely ends where it began.
        const bool dated = Dated(window);
        ASSERT_TRUE(fTester.Click(View(window, "start_duration")));
        ASSERT_TRUE(fTester.WaitFor([&] { return Dated(window) != dated; }));
        ASSERT_TRUE(fTester.Click(View(window, "start_duration")));
        ASSERT_TRUE(fTester.WaitFor([&] { return Dated(window) == dated; }));
    }
    // The typed text lands after the stored "Dentist". This edit gives the close something to ask
    // about, even where the times are left alone.
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " again"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:summary"), TypedText("Dentist again"));
    // In StartOnlyToggledTwice the box goes off, on, off: it was touched and ends undated, so the
    // lone start is removed. In BothToggledTwice it goes on, off, on and both times stay. In
    // StartOnlyEdited it was never touched, so the lone start stays.
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), row.startAfter ? Time(start) : std::nullopt);
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), row.endAfter ? Time(start + 3 * kHour) : std::nullopt);
}

// Three starting states, each with the same three actions. Only the toggled rows of the half-dated
// files lose a time.
INSTANTIATE_TEST_SUITE_P(Times, StoredTimesTest,
    testing::Values(StoredTimes { "StartOnlyUntouched", true, false, StoredTimes::kUntouched, true, false },
        StoredTimes { "StartOnlyEdited", true, false, StoredTimes::kSummaryEdited, true, false },
        StoredTimes { "StartOnlyToggledTwice", true, false, StoredTimes::kToggledTwiceAndEdited, false, false },
        StoredTimes { "EndOnlyUntouched", false, true, StoredTimes::kUntouched, false, true },
        StoredTimes { "EndOnlyEdited", false, true, StoredTimes::kSummaryEdited, false, true },
        StoredTimes { "EndOnlyToggledTwice", false, true, StoredTimes::kToggledTwiceAndEdited, false, false },
        StoredTimes { "BothUntouched", true, true, StoredTimes::kUntouched, true, true },
        StoredTimes { "BothEdited", true, true, StoredTimes::kSummaryEdited, true, true },
        StoredTimes { "BothToggledTwice", true, true, StoredTimes::kToggledTwiceAndEdited, true, true }),
    [](const testing::TestParamInfo<StoredTimes>& info) { return std::string(info.param.name); });

// Here the check box is the only thing changed, so it must be enough by itself to bring up the
// prompt on close.
TEST_F(AppointmentWindowTest, UncheckedOnCloseStoresNoTimesWhateverTheChooserShows)
{
    const time_t start = LocalTime(CurrentYear(), 4, 2, 9, 30);
    std::string path = MakeAppointmentFile(start, start + kHour);
    AppointmentWindow* window = OpenFile(path);
    ASSERT_TRUE(fTester.Click(View(window, "start_duration")));
    // The year field going out of use shows that the click was handled; the close is asked for
    // only then.
    ASSERT_TRUE(fTester.WaitFor([&] { return !fTester.IsShownEnabled(View(window, "year")); }));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), std::nullopt);
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), std::nullopt);
}

TEST_F(AppointmentWindowTest, TogglingTwiceReturnsTheDateSectionToItsFirstState)
{
    std::string path = MakeAppointmentFile(0, 0);
    AppointmentWindow* window = OpenFile(path);
    const std::vector<bool> off { false, false, false };
    const std::vector<bool> on { true, true, true };
    // Asserted first, because the later comparison with "off" means a return to the first state
    // only if the section began that way.
    ASSERT_EQ(DateSectionEnabled(window), off);

    ASSERT_TRUE(fTester.Click(View(window, "start_duration")));
    EXPECT_TRUE(fTester.WaitFor([&] { return DateSectionEnabled(window) == on; }));
    EXPECT_TRUE(Dated(window));
    ASSERT_TRUE(fTester.Click(View(window, "start_duration")));
    EXPECT_TRUE(fTester.WaitFor([&] { return DateSectionEnabled(window) == off; }));
    EXPECT_FALSE(Dated(window));
}

// An undated file has no exact time to preserve, so here the quarter hour that the chooser shows
// is what gets stored. This differs from a new appointment, which keeps the exact time it was made
// with.
TEST_F(AppointmentWindowTest, CheckingAnUndatedAppointmentStoresTheShownStartAndAnHour)
{
    for (const Moment& now : kMoments) {
        SCOPED_TRACE(now.name);
        // Set before the window is made, because the start offered when the box is checked must be
        // the quarter hour of this moment.
        fClock.Set(now.when);
        // Removes the file of the round before. The first round has none, so the result is not
        // checked.
        unlink(PathOf("Appointments/Dentist").c_str());
        std::string path = MakeAppointmentFile(0, 0);
        AppointmentWindow* window = OpenFile(path);
        ASSERT_TRUE(fTester.Click(View(window, "start_duration")));
        ASSERT_TRUE(fTester.WaitFor([&] { return fTester.IsShownEnabled(View(window, "year")); }));
        const time_t shown = ChooserDate(window);
        EXPECT_EQ(shown, QuarterHourOf(now.when));
        EXPECT_EQ(Shown(window, "hour_duration"), "1");

        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
        EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(shown));
        EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(shown + kHour));
    }
}

// A stored duration and how the two fields show it.
struct StoredDuration {
    const char* name;
    // End minus start in seconds; it may be 0 or negative.
    time_t duration;
    const char* hours;
    const char* minutes;
    friend void PrintTo(const StoredDuration& row, std::ostream* out) { *out << row.name; }
};

class StoredDurationTest : public AppointmentWindowTest, public testing::WithParamInterface<StoredDuration> { };

// Showing a duration can lose part of it, as with 90 seconds shown as 1 minute. An untouched close
// must not write that shown value back.
TEST_P(StoredDurationTest, FieldsShowItAndAnUntouchedCloseWritesNothing)
{
    const StoredDuration& stored = GetParam();
    const time_t start = LocalTime(CurrentYear(), 5, 20, 8, 15);
    std::string path = MakeAppointmentFile(start, start + stored.duration);
    std::string before = Snapshot(path);
    AppointmentWindow* window = OpenFile(path);

    EXPECT_TRUE(Dated(window));
    // 8:15 lies on a quarter hour, so the chooser can show the stored start exactly.
    EXPECT_EQ(ChooserDate(window), start);
    EXPECT_EQ(Shown(window, "hour_duration"), stored.hours);
    EXPECT_EQ(Shown(window, "minutes_duration"), stored.minutes);
    EXPECT_EQ(Shown(window, "summary"), "Dentist");
    // Waited for, so the check does not depend on the category being filled in by the time the
    // window is shown.
    EXPECT_TRUE(WaitForShown(window, "category_field", "Health"));

    ASSERT_TRUE(CloseWithoutPrompt(window)) << "the window asked or did not close";
    EXPECT_EQ(ClosedCount(), 1);
    EXPECT_EQ(Snapshot(path), before);
}

// Unlike the untouched case, the file is saved here. NinetySeconds must still end 90 seconds after
// its start although the fields read 0 and 1, and EndBeforeStart must still end an hour before it.
TEST_P(StoredDurationTest, AnEditElsewhereKeepsTheStoredTimes)
{
    const StoredDuration& stored = GetParam();
    const time_t start = LocalTime(CurrentYear(), 5, 20, 8, 15);
    std::string path = MakeAppointmentFile(start, start + stored.duration);
    AppointmentWindow* window = OpenFile(path);
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " again"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));

    EXPECT_EQ(Attr(path, "APPOINTMENT:summary"), TypedText("Dentist again"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(start));
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(start + stored.duration));
}

// Hours are not folded into days, so three days show as 72. 4200 seconds show as 1 and 10, 90
// seconds drop the odd 30 and show as 0 and 1, and a negative duration shows as 0 and 0.
INSTANTIATE_TEST_SUITE_P(Durations, StoredDurationTest,
    testing::Values(StoredDuration { "None", 0, "0", "0" }, StoredDuration { "OneHour", kHour, "1", "0" },
        StoredDuration { "TwoAndAHalfHours", 2 * kHour + 30 * 60, "2", "30" },
        StoredDuration { "Longest", kLongest, "9", "45" },
        // Beyond what the fields offer: shown as it is, to the minute.
        StoredDuration { "TenHours", 10 * kHour, "10", "0" }, StoredDuration { "ThreeDays", 72 * kHour, "72", "0" },
        StoredDuration { "SeventyMinutes", 70 * 60, "1", "10" }, StoredDuration { "NinetySeconds", 90, "0", "1" },
        StoredDuration { "EndBeforeStart", -kHour, "0", "0" }),
    [](const testing::TestParamInfo<StoredDuration>& info) { return std::string(info.param.name); });

// Two rounds on one file: the first closes untouched, and the second saves an edit of the
// description. Neither may pull the start to a quarter hour or to an offered year.
TEST_F(AppointmentWindowTest, UnshowableStartSurvivesAnEditElsewhere)
{
    // Off the quarter hour and in a year the chooser does not offer.
    const time_t start = LocalTime(2001, 5, 4, 10, 7, 31);
    std::string path = MakeAppointmentFile(start, start + 10 * kHour);
    std::string before = Snapshot(path);
    AppointmentWindow* window = OpenFile(path);
    ASSERT_TRUE(CloseWithoutPrompt(window));
    EXPECT_EQ(Snapshot(path), before);

    window = OpenFile(path);
    ASSERT_TRUE(fTester.TypeText(View(window, "description"), "x"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(start));
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(start + 10 * kHour));
}

// The end is counted from the stored start and not from the shown one: 10:07:31 plus 2 h 15 min
// gives 12:22:31. Counting from the rounded 10:00 would give 12:15.
TEST_F(AppointmentWindowTest, ChangingOnlyTheDurationKeepsTheStoredStart)
{
    const time_t start = LocalTime(2001, 5, 4, 10, 7, 31);
    std::string path = MakeAppointmentFile(start, start + 10 * kHour);
    AppointmentWindow* window = OpenFile(path);
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "hour_duration"), "2"));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "minutes_duration"), "15"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(start));
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(start + 2 * kHour + 15 * 60));
}

// The start goes from 10:00 to 11:00, so the end must go from 20:00 to 21:00. Ten hours is more
// than the menu offers, but it must be carried over and not cut to an offered value.
TEST_F(AppointmentWindowTest, ChangingTheStartMovesTheEndByTheShownDuration)
{
    const time_t start = LocalTime(CurrentYear(), 3, 3, 10, 0);
    std::string path = MakeAppointmentFile(start, start + 10 * kHour);
    AppointmentWindow* window = OpenFile(path);
    // "hour" belongs to the start; the duration has its own field, "hour_duration".
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "hour"), "11"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    const time_t moved = LocalTime(CurrentYear(), 3, 3, 11, 0);
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(moved));
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(moved + 10 * kHour)) << "the fields show the stored 10 hours";
}

TEST_F(AppointmentWindowTest, ChangingTheHourOfAStartAfterTheOfferedYearsKeepsItsYear)
{
    for (const Moment& now : kMoments) {
        SCOPED_TRACE(now.name);
        // The clock goes first, because LastOfferedYear is asked afterwards and the years on offer
        // follow the current date.
        fClock.Set(now.when);
        unlink(PathOf("Appointments/Dentist").c_str());
        // Early in January, so that 2038 (after the offer from 2028 on) still fits the stored 32 bits.
        const int year = LastOfferedYear() + 1;
        const time_t start = LocalTime(year, 1, 3, 10, 0);
        std::string path = MakeAppointmentFile(start, start + kHour);
        AppointmentWindow* window = OpenFile(path);
        // The field shows the stored year although its menu does not offer it.
        EXPECT_EQ(Shown(window, "year"), BString(std::to_string(year)));
        // Changing the hour makes a new start out of what the chooser holds. The year outside the
        // offer has to come through that step unchanged.
        ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "hour"), "11"));
        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
        const time_t moved = LocalTime(year, 1, 3, 11, 0);
        EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(moved));
        EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(moved + kHour));
    }
}

// Past 2038 a window shows the stored start, and saves what the user changed in 8 bytes; what the user
// left alone keeps its bytes, whatever their width.
TEST_F(AppointmentWindowTest, AppointmentsPast2038AreEditedAndSavedWhole)
{
    struct Row {
        const char* what;
        int year, month, day;
        // Bytes of the value alone. The stored attribute is 4 bytes longer, so 2040 gives 12 bytes
        // and 2030 gives 8.
        size_t width;
    };
    // 2030 still fits 32 bits and shows that the short form stays in use. The leap day must not
    // slip to another date when the hour changes, and 9999 tries a very distant year.
    const Row rows[] = {
        { "2040", 2040, 5, 1, 8 },
        { "29 February 2040", 2040, 2, 29, 8 },
        { "2030", 2030, 5, 1, 4 },
        { "9999", 9999, 12, 30, 8 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const time_t start = LocalTime(row.year, row.month, row.day, 10, 0);
        std::string path = MakeAppointmentFile(start, start + 2 * kHour);
        AppointmentWindow* window = OpenFile(path);
        EXPECT_EQ(Shown(window, "year"), BString(std::to_string(row.year)));
        EXPECT_EQ(ChooserDate(window), start);
        ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "hour"), "11"));
        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
        const time_t moved = LocalTime(row.year, row.month, row.day, 11, 0);
        const std::optional<std::string> stored = Attr(path, "APPOINTMENT:start");
        // Asserted, because the size is read through the optional on the next line.
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->size(), 4 + row.width);
        EXPECT_EQ(stored, Time(moved));
        EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(moved + 2 * kHour));

        // An edit elsewhere leaves both times as they are stored.
        const std::string before = Snapshot(path);
        window = OpenFile(path);
        ASSERT_TRUE(fTester.TypeText(View(window, "description"), "x"));
        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
        EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(moved));
        EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(moved + 2 * kHour));
        // Proves that the second save really wrote the file; without it, unchanged times would say
        // nothing.
        EXPECT_NE(Snapshot(path), before) << "the description changed";
        // The next row makes its file at the same path.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// The labels to pick in the two menus, and the seconds that they must add up to.
struct ChosenDuration {
    const char* name;
    const char* hours;
    const char* minutes;
    time_t duration;
    friend void PrintTo(const ChosenDuration& row, std::ostream* out) { *out << row.name; }
};

class ChosenDurationTest : public AppointmentWindowTest, public testing::WithParamInterface<ChosenDuration> { };

// The file starts with one hour, which no row chooses, so each row has to change the end. Longest
// runs past midnight: 14:45 plus 9 h 45 min ends at 00:30 the next day. Nothing makes the end
// equal to the start, and it is still stored.
TEST_P(ChosenDurationTest, EndIsTheStartPlusTheChosenDuration)
{
    const time_t start = LocalTime(CurrentYear(), 9, 9, 14, 45);
    std::string path = MakeAppointmentFile(start, start + kHour);
    AppointmentWindow* window = OpenFile(path);
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "hour_duration"), GetParam().hours));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "minutes_duration"), GetParam().minutes));
    EXPECT_EQ(Shown(window, "minutes_duration"), GetParam().minutes);
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "APPOINTMENT:start"), Time(start));
    EXPECT_EQ(Attr(path, "APPOINTMENT:end"), Time(start + GetParam().duration));
}

INSTANTIATE_TEST_SUITE_P(Durations, ChosenDurationTest,
    testing::Values(ChosenDuration { "Nothing", "0", "0", 0 }, ChosenDuration { "Longest", "9", "45", kLongest },
        ChosenDuration { "Quarter", "0", "15", 15 * 60 }),
    [](const testing::TestParamInfo<ChosenDuration>& info) { return std::string(info.param.name); });

// A failed save must cost the user nothing: the window stays open with the typed text, and the
// file is not brought back at its old place.
TEST_F(AppointmentWindowTest, SaveOfAFileRemovedMeanwhileKeepsTheWindowOpenWithTheEdits)
{
    std::string path = MakeAppointmentFile(0, 0);
    AppointmentWindow* window = OpenFile(path);
    // Removed only after the window has loaded it, so that the failure comes from the save and not
    // from the opening.
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " moved"));

    ASSERT_NE(CloseAndWaitForPrompt(window), nullptr);
    ASSERT_TRUE(fTester.PressAlertButton("Save"));
    BWindow* failure = fTester.WaitForWindow("Not saved");
    ASSERT_NE(failure, nullptr) << "the failure was not reported";
    std::vector<BString> texts = AlertTexts(failure);
    ASSERT_FALSE(texts.empty());
    // Looks for a part of the message, so the rest of its wording may change.
    EXPECT_NE(texts[0].Std().find("moved or deleted"), std::string::npos) << texts[0].String();
    // The key is pressed only once the alert is active, so that Enter reaches it and not the
    // window behind it.
    ASSERT_TRUE(fTester.WaitFor([&] { return failure->IsActive(); }));
    ASSERT_TRUE(fTester.PressKey(failure, B_ENTER));
    ASSERT_TRUE(fTester.WaitForWindowClosed(failure));

    EXPECT_TRUE(fTester.IsShown(window));
    EXPECT_EQ(Shown(window, "summary"), "Dentist moved");
    EXPECT_EQ(ClosedCount(), 0);
    EXPECT_TRUE(FilesIn("Appointments").empty()) << "the removed file is not made again";
}

// The summary "Task" is a word that could pass for a title, and it must appear only in its field.
TEST_F(AppointmentWindowTest, TitleIsAppointmentWhateverTheSummary)
{
    std::string path = MakeAppointmentFile(0, 0, "Task");
    AppointmentWindow* window = OpenFile(path);
    EXPECT_EQ(fTester.WindowTitle(window), "Appointment");
    EXPECT_EQ(Shown(window, "summary"), "Task");
}

} // namespace
