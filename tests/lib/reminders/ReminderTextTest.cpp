/*
 * Pins the wording of reminders: how a moment is written, what a title says and which name an
 * entry goes by. Tables pair inputs with exact strings, and kNow stands in for the present, so
 * results don't depend on the day of the run.
 */
#include "reminders/ReminderText.h"
#include "tests/support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Wednesday 2026-12-23 10:00 UTC.
constexpr time_t kNow = 1'798'020'000;

class ReminderTextTest : public ::testing::Test {
protected:
    // The expected texts hold English names such as "Thu" and "Dec", so the time locale is fixed.
    void SetUp() override { setlocale(LC_TIME, "C"); }
    ScopedTimeZone fZone { "UTC" };
};

EntryRow Task(time_t deadline, const char* summary = "Pay rent")
{
    EntryRow row;
    // The last component is also an expected name in the name test, so change both together.
    row.path = "/home/ann/Wendlow/Tasks/1766361600";
    row.kind = ENTRY_TASK;
    row.deadline = deadline;
    row.summary = summary;
    return row;
}

EntryRow Appointment(time_t start)
{
    EntryRow row;
    row.path = "/home/ann/Wendlow/Appointments/1";
    row.kind = ENTRY_APPOINTMENT;
    row.start = start;
    row.summary = "Dentist";
    return row;
}

} // namespace

TEST_F(ReminderTextTest, MomentsAreAsShortAsTheDayAllows)
{
    // Another day adds weekday and date, another year the year too: nine days less an hour after
    // kNow is 1 January 2027, 09:00.
    struct Case {
        time_t moment;
        const char* text;
    } cases[] = {
        { kNow + 4 * 3600 + 30 * 60, "14:30" },
        { kNow - 10 * 3600, "00:00" },
        { kNow + 24 * 3600, "Thu 24 Dec, 10:00" },
        { kNow - 22 * 24 * 3600, "Tue 1 Dec, 10:00" },
        { kNow + 9 * 24 * 3600 - 3600, "Fri 1 Jan 2027, 09:00" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderText::When(c.moment, kNow).Std(), c.text);
}

TEST_F(ReminderTextTest, TitlesSayWhatIsDueAndWhen)
{
    // The late flag matters as well as the moment: 30 seconds past the deadline, but not late,
    // still reads "due now".
    struct Case {
        EntryRow row;
        bool late;
        const char* title;
    } cases[] = {
        { Task(kNow + 900), false, "Task due at 10:15" },
        { Task(kNow), false, "Task due now" },
        { Task(kNow - 30), false, "Task due now" },
        { Task(kNow - 3600), true, "Task was due at 09:00" },
        { Appointment(kNow + 900), false, "Appointment at 10:15" },
        { Appointment(kNow - 600), true, "Appointment started at 09:50" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderText::Title(c.row, kNow, c.late).Std(), c.title);
}

TEST_F(ReminderTextTest, TheNameIsOneLineOfValidTextOrTheFileName)
{
    // The byte ff can't occur in UTF-8 and becomes U+FFFD (ef bf bd), while the valid c3 a9 stays.
    // Markup characters come back unescaped.
    struct Case {
        const char* summary;
        const char* name;
    } cases[] = {
        { "Pay rent", "Pay rent" },
        { "two\nlines\tand a tab", "two lines and a tab" },
        { "caf\xc3\xa9 \xff", "caf\xc3\xa9 \xef\xbf\xbd" },
        { "<b>&</b>", "<b>&</b>" },
        { "", "1766361600" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReminderText::Name(Task(kNow, c.summary)).Std(), c.name) << c.summary;
}
