/*
 * Checks that VALARM components survive the trip from calendar text to an entry's alarms attribute
 * and back. The first test imports one event or task per case into a folder of its own, compares
 * the stored trigger list, then exports it and imports the result again. The second follows one
 * event through an export, a merge with the server's copy and a later import, to pin down whose
 * alarms win. Calendar and Alarm build the input, so that a case states just what differs.
 */
#include "tests/lib/icalendar/CalendarFixture.h"

#include "sync/engine/ResourceMerge.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

namespace {

using Outcome = ImportReport::Outcome;

std::string Calendar(const std::string& components)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow tests//EN\r\n" + components + "END:VCALENDAR\r\n";
}

// Takes the trigger as a whole property line without its line end, so that a case can give
// parameters such as RELATED=END.
std::string Alarm(const std::string& trigger)
{
    return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\n" + trigger + "\r\nEND:VALARM\r\n";
}

// The search resumes one character after a hit, so overlapping hits would count too; the strings
// looked for here cannot overlap themselves.
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

} // namespace

class AlarmImportTest : public CalendarFixture { };

TEST_F(AlarmImportTest, EveryTriggerBecomesAnAlarmOfTheEntryAndComesBack)
{
    // Stored offsets count from an event's start but from a task's deadline, so triggers given the
    // other way are converted. Ten minutes before the end of an event from 10:00 to 11:00 is 60 -
    // 10 = 50 minutes after its start, PT50M. One hour before a task's start, itself 24 hours
    // before the deadline, is 25 hours before the deadline, -P1DT1H. Two equal moments are stored
    // once.
    struct Case {
        const char* what;
        std::string component;
        const char* attribute;
        const char* alarms;
        std::vector<std::string> exported; // the TRIGGER lines
    } cases[] = {
        { "several before the start",
            "BEGIN:VEVENT\r\nUID:a\r\nDTSTART:20270105T100000Z\r\nDTEND:20270105T110000Z\r\n" + Alarm("TRIGGER:-PT15M")
                + Alarm("TRIGGER;RELATED=START:-P1D") + "END:VEVENT\r\n",
            "user.APPOINTMENT:alarms", "-PT15M,-P1D", { "TRIGGER:-PT15M", "TRIGGER:-P1D" } },
        { "one related to the end",
            "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20270105T100000Z\r\nDTEND:20270105T110000Z\r\n"
                + Alarm("TRIGGER;RELATED=END:-PT10M") + "END:VEVENT\r\n",
            "user.APPOINTMENT:alarms", "PT50M", { "TRIGGER:PT50M" } },
        { "at a moment, twice the same",
            "BEGIN:VEVENT\r\nUID:c\r\nDTSTART:20271231T230000Z\r\n" + Alarm("TRIGGER;VALUE=DATE-TIME:20271231T220000Z")
                + Alarm("TRIGGER;VALUE=DATE-TIME:20271231T220000Z") + "END:VEVENT\r\n",
            "user.APPOINTMENT:alarms", "20271231T220000Z", { "TRIGGER;VALUE=DATE-TIME:20271231T220000Z" } },
        { "a task's, related to its start a day before its deadline",
            "BEGIN:VTODO\r\nUID:d\r\nDTSTART:20280228T090000Z\r\nDUE:20280229T090000Z\r\n" + Alarm("TRIGGER:-PT1H")
                + Alarm("TRIGGER;RELATED=END:PT0S") + "END:VTODO\r\n",
            "user.TASK:alarms", "-P1DT1H,PT0S", { "TRIGGER;RELATED=END:-P1DT1H", "TRIGGER;RELATED=END:PT0S" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ImportReport report;
        ASSERT_TRUE(Import(Calendar(c.component), &report, "alarms.ics", folder.Path())) << fError;
        // Fatal, because items[0] is read below.
        ASSERT_EQ(report.items.size(), 1u);
        ASSERT_EQ(report.items[0].outcome, Outcome::kMade) << ImportReport::Describe(report.items[0]);
        EXPECT_EQ(report.items[0].message.find("VALARM"), std::string::npos) << report.items[0].message;
        EXPECT_EQ(GetXattr(report.items[0].ref.Path().Std(), c.attribute), TypedText(c.alarms));

        const std::string text = ExportAll(folder.Path());
        std::vector<std::string> triggers;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // getline cuts at the LF and leaves the CR, which would spoil the comparison with the
            // expected lines.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.rfind("TRIGGER", 0) == 0)
                triggers.push_back(line);
        }
        EXPECT_EQ(triggers, c.exported) << text;
        // The export goes back into the same folder, where its UID meets the entry it came from.
        // Unchanged means that the exported form, such as PT50M in place of RELATED=END:-PT10M,
        // reads as the same alarms.
        ImportReport again;
        ASSERT_TRUE(Import(text, &again, "exported.ics", folder.Path())) << fError;
        EXPECT_EQ(again.Count(Outcome::kUnchanged), 1) << ImportReport::Describe(again.items[0]);
    }
}

TEST_F(AlarmImportTest, CategoriesComeBeforeTheAlarmsAndTheServersAlarmsDoNotDouble)
{
    ImportReport report;
    ASSERT_TRUE(Import(Calendar("BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20270105T100000Z\r\nCATEGORIES:Work,Travel\r\n"
                           + Alarm("TRIGGER:-PT15M") + "END:VEVENT\r\n"),
        &report))
        << fError;
    const std::string ours = ExportAll();
    const size_t categories = ours.find("\r\nCATEGORIES:Work,Travel\r\n");
    ASSERT_NE(categories, std::string::npos) << ours;
    // In iCalendar an event's own properties come before its nested components.
    EXPECT_LT(categories, ours.find("BEGIN:VALARM")) << ours;
    EXPECT_EQ(ours.find("END:VALARM\r\nCATEGORIES"), std::string::npos) << ours;

    // The server holds the alarm we sent and one of its own: ours replace both.
    const std::string server = Calendar("BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20270105T100000Z\r\n"
        + Alarm("TRIGGER:-PT15M") + Alarm("TRIGGER:-PT5M") + "X-PEER:kept\r\nEND:VEVENT\r\n");
    // The merge takes our alarms as a set, so the server's two become one, while the X-PEER line,
    // which ours lacks, is carried over.
    const std::string merged = ResourceMerge::Merge(server, ours);
    EXPECT_EQ(Count(merged, "BEGIN:VALARM"), 1u) << merged;
    EXPECT_EQ(Count(merged, "X-PEER:kept"), 1u) << merged;

    // An entry without alarms of its own keeps the server's, and an import without any keeps the entry's.
    ASSERT_TRUE(SetXattr(report.items[0].ref.Path().Std(), "user.APPOINTMENT:alarms", TypedText("-PT30M")));
    ImportReport bare;
    ASSERT_TRUE(Import(Calendar("BEGIN:VEVENT\r\nUID:e\r\nDTSTART:20270105T100000Z\r\nSUMMARY:Renamed\r\n"
                                "CATEGORIES:Work,Travel\r\nEND:VEVENT\r\n"),
        &bare))
        << fError;
    // The new SUMMARY makes this an update, yet the alarm set by hand above must stay.
    EXPECT_EQ(bare.items[0].outcome, Outcome::kUpdated);
    EXPECT_EQ(GetXattr(report.items[0].ref.Path().Std(), "user.APPOINTMENT:alarms"), TypedText("-PT30M"));
    // With the attribute gone the export holds no VALARM, and the merge falls back on the server's
    // two.
    ASSERT_EQ(removexattr(report.items[0].ref.Path().Std().c_str(), "user.APPOINTMENT:alarms"), 0);
    EXPECT_EQ(Count(ResourceMerge::Merge(server, ExportAll()), "BEGIN:VALARM"), 2u);
}
