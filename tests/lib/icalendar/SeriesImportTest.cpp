#include "tests/lib/icalendar/CalendarFixture.h"

#include "entries/Task.h"

#include <gtest/gtest.h>

namespace {

using Outcome = ImportReport::Outcome;

std::string Calendar(const std::string& components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow tests//EN\r\n" + components + "END:VCALENDAR\r\n";
}

// Each of the caller's lines must bring its own CRLF. DTSTAMP is fixed, so a component that is
// imported twice is the same text both times. Events given the same uid form one series, in which
// those with a RECURRENCE-ID stand for single occurrences.
std::string Event(const std::string& uid, const std::string& lines)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20270101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// The rules of Event hold here too, but the date that a task's series hangs on is its DUE.
std::string Todo(const std::string& uid, const std::string& lines)
{
    return "BEGIN:VTODO\r\nUID:" + uid + "\r\nDTSTAMP:20270101T000000Z\r\n" + lines + "END:VTODO\r\n";
}

// The series texts of a file, without their prefix ("repeat", "repeat_zone", ...).
std::map<std::string, std::string> SeriesOf(const std::string& path)
{
    std::map<std::string, std::string> found;
    for (const std::string& name : ListXattrs(path)) {
        // An attribute that cannot be read counts as an empty value, which the size check below
        // drops. A value of exactly five bytes passes that check and gives an empty text.
        const std::string value = GetXattr(path, name).value_or("");
        // The key is what follows the colon: "user.TASK:repeat_done" is found as "repeat_done".
        // Other attributes are passed over, so an entry that does not repeat gives an empty map.
        const size_t at = name.find(":repeat");
        // "CSTR" before the text, its NUL after it.
        if (at != std::string::npos && value.size() >= 5 && value.compare(0, 4, "CSTR") == 0)
            found[name.substr(at + 1)] = value.substr(4, value.size() - 5);
    }
    return found;
}

// Six Mondays at 09:00 in Berlin: 1, 8, 15, 22 and 29 March and 5 April 2027. Summer time begins
// there on 28 March, so the first four are at 08:00Z and the last two at 07:00Z.
const std::string kWeekly = "DTSTART;TZID=Europe/Berlin:20270301T090000\r\nDTEND;TZID=Europe/Berlin:20270301T100000\r\n"
                            "SUMMARY:Weekly\r\nRRULE:FREQ=WEEKLY;COUNT=6\r\n";
// Moves the third occurrence from 09:00 to 11:00. RECURRENCE-ID names the occurrence by its
// original start, and DTSTART gives the new one. Length and summary stay as in the series, so the
// only change expected in the entry is start=20270315T100000Z.
const std::string kMoved = "RECURRENCE-ID;TZID=Europe/Berlin:20270315T090000\r\n"
                           "DTSTART;TZID=Europe/Berlin:20270315T110000\r\nDTEND;TZID=Europe/Berlin:20270315T120000\r\n"
                           "SUMMARY:Weekly\r\n";
// Takes out the fourth occurrence. An entry does not tell this from an EXDATE: both end up in
// repeat_cancelled, here as 20270322T080000Z.
const std::string kCancelled = "RECURRENCE-ID;TZID=Europe/Berlin:20270322T090000\r\nSTATUS:CANCELLED\r\n"
                               "DTSTART;TZID=Europe/Berlin:20270322T090000\r\nSUMMARY:Weekly\r\n";

} // namespace

class SeriesImportTest : public CalendarFixture { };

// What the first component of a calendar becomes: its outcome and message, its series attributes.
TEST_F(SeriesImportTest, EachFormOfASeriesIsKeptInItsAttributes)
{
    struct Case {
        const char* what;
        std::string calendar;
        // One outcome for each component, in the order of the calendar text. An occurrence that
        // goes into its series is reported as skipped, whether it stands before or after that
        // series.
        std::vector<Outcome> outcomes;
        // The line in "(s:20)" is that of the BEGIN:VEVENT of the series: three lines of calendar
        // header and two occurrences of eight lines each come before it. Times in messages are
        // local ones, so a DTSTART of 09:00Z on 1 March reads 10:00.
        std::string message; // of the first item
        // An empty map means that the entry must not repeat at all. With RDATEs alone, a rule of a
        // single occurrence stands in for the missing RRULE and the dates are sorted. A Windows
        // zone is stored under its IANA name, and its EXDATE of 2 November 09:00 becomes 16:00Z
        // because summer time still holds in Los Angeles. The rule is written anew, not copied, so
        // its parts may change places, as BYMONTH and BYMONTHDAY do in the last case.
        std::map<std::string, std::string> series; // of the first item's entry
    } cases[] = {
        { "changed and cancelled occurrences before their series",
            Calendar(Event("s", kMoved) + Event("s", kCancelled) + Event("s", kWeekly)),
            { Outcome::kSkipped, Outcome::kSkipped, Outcome::kMade }, "a changed occurrence, kept in its series (s:20)",
            {} },
        { "and after it", Calendar(Event("s", kWeekly) + Event("s", kMoved) + Event("s", kCancelled)),
            { Outcome::kMade, Outcome::kSkipped, Outcome::kSkipped }, "",
            { { "repeat", "FREQ=WEEKLY;COUNT=6" }, { "repeat_zone", "Europe/Berlin" },
                { "repeat_cancelled", "20270322T080000Z" },
                { "repeat_changed", "20270315T080000Z\tstart=20270315T100000Z" } } },
        { "a changed occurrence whose series is elsewhere", Calendar(Event("alone", kMoved)), { Outcome::kMade },
            "a changed occurrence whose series is not in the calendar; kept as an item of its own; entries have no "
            "field for RECURRENCE-ID, which was left out",
            {} },
        { "RDATEs alone, in UTC and as periods",
            Calendar(Event("r",
                "DTSTART:20270301T090000Z\r\nDTEND:20270301T093000Z\r\nRDATE:20270310T090000Z\r\n"
                "RDATE;VALUE=PERIOD:20270305T120000Z/PT30M\r\n")),
            { Outcome::kMade }, "",
            { { "repeat", "FREQ=DAILY;COUNT=1" }, { "repeat_added", "20270305T120000Z,20270310T090000Z" } } },
        { "a Windows zone name, as Outlook writes it without its VTIMEZONE",
            Calendar(Event("w",
                "DTSTART;TZID=\"Pacific Standard Time\":20271101T090000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                "EXDATE;TZID=\"Pacific Standard Time\":20271102T090000\r\n")),
            { Outcome::kMade }, "",
            { { "repeat", "FREQ=DAILY;COUNT=3" }, { "repeat_zone", "America/Los_Angeles" },
                { "repeat_cancelled", "20271102T160000Z" } } },
        { "a rule libical cannot read keeps the first occurrence and says so",
            Calendar(Event("bad", "DTSTART:20270301T090000Z\r\nRRULE:FREQ=FORTNIGHTLY;COUNT=3\r\n")),
            { Outcome::kMade }, "its RRULE could not be read, so it is kept as its first occurrence alone", {} },
        { "two rules keep the first occurrence",
            Calendar(
                Event("two", "DTSTART:20270301T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n")),
            { Outcome::kMade },
            "it has more than one RRULE, which an entry cannot hold; it repeats; only its first occurrence, "
            "2027-03-01 10:00, was imported",
            {} },
        { "a task's series runs from its deadline",
            Calendar(Todo("t", "DUE:20271230T170000Z\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEXDATE:20271231T170000Z\r\n")),
            { Outcome::kMade }, "",
            { { "repeat", "FREQ=DAILY;COUNT=4" }, { "repeat_cancelled", "20271231T170000Z" } } },
        { "a task whose rule has BY parts from a DTSTART before its DUE keeps its first occurrence",
            Calendar(Todo("tb", "DTSTART:20270301T090000Z\r\nDUE:20270302T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO\r\n")),
            { Outcome::kMade },
            "its rule runs from a DTSTART other than its DUE; it repeats; only its first occurrence, 2027-03-01 10:00, "
            "was imported; entries have no field for DTSTART, which was left out",
            {} },
        { "a series on 29 February past 2038",
            Calendar(
                Event("leap", "DTSTART:20400229T120000Z\r\nRRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;COUNT=3\r\n")),
            { Outcome::kMade }, "", { { "repeat", "FREQ=YEARLY;COUNT=3;BYMONTHDAY=29;BYMONTH=2" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases share the UID "s", so each gets a folder of its own. In a common folder a
        // later case would meet the entry of an earlier one, and the count of one entry at the end
        // would not hold.
        TempFolder folder;
        ImportReport report;
        ASSERT_TRUE(Import(c.calendar, &report, "s", folder.Path())) << fError;
        // The loops below index the items by position, so a differing count has to end the test
        // here.
        ASSERT_EQ(report.items.size(), c.outcomes.size());
        for (size_t i = 0; i < c.outcomes.size(); i++)
            EXPECT_EQ(report.items[i].outcome, c.outcomes[i]) << ImportReport::Describe(report.items[i]);
        EXPECT_EQ(report.items[0].message, c.message);
        for (const ImportReport::Item& item : report.items) {
            // Only an item that made an entry has attributes to read, and the expected series
            // belongs to the first item. Where that one was skipped, as with occurrences that come
            // before their series, the attributes are not compared.
            if (item.outcome == Outcome::kMade && report.items[0].outcome == Outcome::kMade) {
                EXPECT_EQ(SeriesOf(item.ref.Path().Std()), c.series);
            }
        }
        // Every case makes one entry: the occurrences go into their series.
        EXPECT_EQ(AllEntries(folder.Path()).size(), 1u);
    }
}

TEST_F(SeriesImportTest, ImportingAgainUpdatesTheSeriesAndATaskKeepsWhatWasDone)
{
    ImportReport first;
    ASSERT_TRUE(Import(Calendar(Event("s", kWeekly) + Event("s", kMoved)), &first)) << fError;
    ASSERT_EQ(first.items[0].outcome, Outcome::kMade);
    const std::string path = first.items[0].ref.Path().Std();

    // The same series with one more occurrence cancelled, the moved one left alone: the same entry.
    ImportReport again;
    // The entry is found again by its UID, so this must update it in place. The whole series comes
    // in once more, and the moved occurrence must be neither lost nor listed twice.
    ASSERT_TRUE(Import(Calendar(Event("s", kWeekly) + Event("s", kMoved) + Event("s", kCancelled)), &again)) << fError;
    EXPECT_EQ(again.items[0].outcome, Outcome::kUpdated) << ImportReport::Describe(again.items[0]);
    EXPECT_EQ(again.items[0].ref.Path().Std(), path);
    EXPECT_EQ(SeriesOf(path)["repeat_cancelled"], "20270322T080000Z");
    EXPECT_EQ(SeriesOf(path)["repeat_changed"], "20270315T080000Z\tstart=20270315T100000Z");

    // A changed occurrence alone, as an invitation to it comes, goes into the series stored here.
    ImportReport alone;
    ASSERT_TRUE(
        Import(Calendar(Event("s",
                   "RECURRENCE-ID;TZID=Europe/Berlin:20270405T090000\r\nSUMMARY:Weekly, longer\r\n"
                   "DTSTART;TZID=Europe/Berlin:20270405T090000\r\nDTEND;TZID=Europe/Berlin:20270405T110000\r\n")),
            &alone))
        << fError;
    EXPECT_EQ(alone.items[0].outcome, Outcome::kUpdated) << ImportReport::Describe(alone.items[0]);
    EXPECT_EQ(alone.items[0].ref.Path().Std(), path);
    // Changed occurrences are separated by newlines and their fields by tabs. The new one starts
    // when the series says, 09:00 in summer time or 07:00Z, so no start is kept. Its end moves
    // from 10:00 to 11:00, which gives 20270405T090000Z, and its summary differs too.
    EXPECT_EQ(SeriesOf(path)["repeat_changed"],
        "20270315T080000Z\tstart=20270315T100000Z\n20270405T070000Z\tend=20270405T090000Z\tsummary=Weekly, longer");
    EXPECT_EQ(SeriesOf(path)["repeat"], "FREQ=WEEKLY;COUNT=6");
    EXPECT_EQ(AllEntries(fFolder.Path()).size(), 1u);

    // One that no longer repeats is no series.
    ImportReport single;
    // The UID is the same but there is no RRULE, so the update has to remove every repeat
    // attribute, the changed and cancelled occurrences included.
    ASSERT_TRUE(Import(Calendar(Event("s", "DTSTART:20270301T080000Z\r\nSUMMARY:Weekly\r\n")), &single)) << fError;
    EXPECT_EQ(single.items[0].outcome, Outcome::kUpdated);
    EXPECT_TRUE(SeriesOf(path).empty());

    // A task's occurrences done here stay done when the same series comes in again.
    const std::string todo = Calendar(Todo("t", "DUE:20271230T170000Z\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"));
    ImportReport task;
    ASSERT_TRUE(Import(todo, &task)) << fError;
    const std::string taskPath = task.items[0].ref.Path().Std();
    // For a task the series is counted from the deadline, so both attributes must hold the same
    // bytes, type prefix included.
    EXPECT_EQ(GetXattr(taskPath, "user.TASK:repeat_start"), GetXattr(taskPath, "user.TASK:deadline"));
    // Stands in for a user who finishes the first occurrence. The calendar knows nothing of
    // repeat_done, so the next import has to leave it as it is while it writes the rule again.
    ASSERT_TRUE(SetXattr(taskPath, "user.TASK:repeat_done", TypedText("20271230T170000Z")));
    ASSERT_TRUE(SetXattr(taskPath, "user.TASK:summary", TypedText("Renamed here")));
    ImportReport taskAgain;
    ASSERT_TRUE(Import(todo, &taskAgain)) << fError;
    EXPECT_EQ(taskAgain.items[0].outcome, Outcome::kUpdated);
    EXPECT_EQ(GetXattr(taskPath, "user.TASK:repeat_done"), TypedText("20271230T170000Z"));
    EXPECT_EQ(GetXattr(taskPath, "user.TASK:repeat"), TypedText("FREQ=DAILY;COUNT=4"));
}

TEST_F(SeriesImportTest, TheExportWritesTheSeriesBackInItsZone)
{
    ImportReport report;
    // Three kinds of exception go in: an EXDATE after the change to summer time, a moved
    // occurrence and a cancelled one. The second series has whole days, whose dates must come back
    // as dates, without a time or a zone.
    ASSERT_TRUE(Import(Calendar(Event("s", kWeekly + "EXDATE;TZID=Europe/Berlin:20270329T090000\r\n")
                           + Event("s", kMoved) + Event("s", kCancelled)
                           + Event("day",
                               "DTSTART;VALUE=DATE:20271230\r\nDTEND;VALUE=DATE:20271231\r\nSUMMARY:Bins\r\n"
                               "RRULE:FREQ=DAILY;COUNT=3\r\nEXDATE;VALUE=DATE:20271231\r\n")),
        &report))
        << fError;
    const std::string text = ExportAll();
    std::vector<std::string> lines;
    std::istringstream stream(text);
    bool inZone = false;
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The order of these checks matters: the flag goes up before the line is looked at and
        // down only after it, so both the BEGIN and the END line of the zone are left out with its
        // body.
        if (line == "BEGIN:VTIMEZONE")
            inZone = true;
        // Left out are the values that this test does not fix: the stamps, the UIDs and the rules
        // inside VTIMEZONE.
        if (!inZone && line.rfind("DTSTAMP", 0) != 0 && line.rfind("LAST-MODIFIED", 0) != 0
            && line.rfind("UID", 0) != 0)
            lines.push_back(line);
        if (line == "END:VTIMEZONE")
            inZone = false;
    }
    // The cancelled occurrence returns as an EXDATE, sorted before the one of 29 March. They are
    // stored as 08:00Z and 07:00Z, yet both must read 09:00 in Berlin. The moved occurrence
    // follows its series as a VEVENT with a RECURRENCE-ID.
    EXPECT_EQ(lines,
        (std::vector<std::string> { "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Wendlow//Wendlow//EN", "BEGIN:VEVENT",
            "DTSTART;TZID=Europe/Berlin:20270301T090000", "DTEND;TZID=Europe/Berlin:20270301T100000", "SUMMARY:Weekly",
            "RRULE:FREQ=WEEKLY;COUNT=6", "EXDATE;TZID=Europe/Berlin:20270322T090000",
            "EXDATE;TZID=Europe/Berlin:20270329T090000", "END:VEVENT", "BEGIN:VEVENT",
            "DTSTART;TZID=Europe/Berlin:20270315T110000", "DTEND;TZID=Europe/Berlin:20270315T120000", "SUMMARY:Weekly",
            "RECURRENCE-ID;TZID=Europe/Berlin:20270315T090000", "END:VEVENT", "BEGIN:VEVENT",
            "DTSTART;VALUE=DATE:20271230", "DTEND;VALUE=DATE:20271231", "SUMMARY:Bins", "RRULE:FREQ=DAILY;COUNT=3",
            "EXDATE;VALUE=DATE:20271231", "END:VEVENT", "END:VCALENDAR" }))
        << text;
    // One VTIMEZONE, by the zone's own name, which the calendar's times use.
    size_t zones = 0;
    // The first search asks for the Berlin zone by name, the later ones for any zone. The count is
    // therefore 0 if Berlin is missing, and above 1 if another zone follows it.
    for (size_t at = text.find("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"); at != std::string::npos;
         at = text.find("BEGIN:VTIMEZONE", at + 1))
        zones++;
    EXPECT_EQ(zones, 1u);
}
