/*
 * Feeds the import damaged or extreme calendars and makes its writes fail or stop midway, then
 * checks that good items still arrive and that readers only ever find whole entries. Most tests
 * build a calendar from the text helpers, run it through the fixture's Import and inspect the
 * report, the attributes and the folder. Some also call the parser and the merge directly, since
 * the sync uses them without the import. The fault tests share the global sFault: they must reset
 * it and set its folder before installing Fault as the store's hook, and TearDown removes the hook
 * again.
 */
#include "entries/EntryStore.h"
#include "icalendar/CalendarComponent_p.h"
#include "sync/engine/ResourceMerge.h"
#include "tests/lib/icalendar/CalendarFixture.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Outcome = ImportReport::Outcome;

std::string Calendar(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// The companion of each hostile item: if the import gave up on a bad neighbour, this task would be
// missing.
const std::string kGood = "BEGIN:VTODO\r\nUID:good\r\nSUMMARY:Good\r\nDUE:20260301T100000Z\r\nEND:VTODO\r\n";

// A zone named Evil whose one observance repeats by rule, and an event in it.
std::string ZoneWithRule(const std::string& rule)
{
    // Both offsets are +0100, so the event at 10:00 is at 09:00 UTC whatever the rule says. The
    // observance starts in 1970: a rule that fires each minute would have to be stepped through
    // some 29 million times to reach the event in 2026.
    return "BEGIN:VTIMEZONE\r\nTZID:Evil\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nRRULE:" + rule
        + "\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
          "BEGIN:VEVENT\r\nUID:evil\r\nDTSTART;TZID=Evil:20260105T100000\r\nSUMMARY:Evil\r\nEND:VEVENT\r\n";
}

std::string Event(const std::string& lines)
{
    // The UID is fixed, so two of these in one folder stand for the same entry. The lines passed
    // in must each end in CRLF.
    return "BEGIN:VEVENT\r\nUID:e\r\nDTSTAMP:20250101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// One item of a calendar beside a good task: what becomes of it; the good one is always made.
struct HostileCase {
    const char* what;
    // One or more whole components, placed ahead of the good task.
    std::string item;
    // Also decides the direct read: CalendarComponent::Read must succeed exactly when this is
    // kMade.
    Outcome outcome;
    // The message, whole.
    std::string message;
    // For an event made, its start (UTC).
    time_t start = 0;
};

class HostileImportTest : public CalendarFixture {
protected:
    // The hook belongs to EntryStore and not to the test object, so it would stay active for later
    // tests in the same process. Clearing it here also covers a test that a failed ASSERT leaves
    // early.
    void TearDown() override
    {
        EntryStore::SetFaultForTesting(nullptr);
        CalendarFixture::TearDown();
    }

    static std::string Describe(const ImportReport& report)
    {
        std::string text;
        for (const ImportReport::Item& item : report.items)
            text += ImportReport::Describe(item) + "\n";
        return text;
    }

    // The names in a folder, hidden ones too; none for a folder that is not there.
    static std::vector<std::string> Names(const std::string& folder)
    {
        // Reading a missing folder as empty lets a test poll for entries before the import has
        // created Tasks.
        return ListFolder(folder).value_or(std::vector<std::string>());
    }
};

TEST_F(HostileImportTest, HostileItemsAreRefusedOneByOneAndTheRestIsImported)
{
    // The yearly rule with four hours on 28 days of 12 months fires 1344 times a year, so its FREQ
    // alone does not give it away. The two rules that never match still yield their first
    // occurrence; 10:00 UTC appears as 11:00 in the message because that is in local time. Eastern
    // time on 8 March 2026 is already UTC-4 at noon, hence 16:00 UTC.
    const HostileCase cases[] = {
        { "a zone changing every minute", ZoneWithRule("FREQ=MINUTELY"), Outcome::kNotStored,
            "DTSTART is in the time zone \"Evil\" of the file: it changes its offset every minute, which no real "
            "time zone does" },
        { "every second", ZoneWithRule("FREQ=SECONDLY"), Outcome::kNotStored,
            "DTSTART is in the time zone \"Evil\" of the file: it changes its offset every second, which no real "
            "time zone does" },
        { "every hour", ZoneWithRule("FREQ=HOURLY;INTERVAL=1"), Outcome::kNotStored,
            "DTSTART is in the time zone \"Evil\" of the file: it changes its offset every hour, which no real "
            "time zone does" },
        { "yearly, but on every hour of every day",
            ZoneWithRule("FREQ=YEARLY;BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYMONTHDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,"
                         "15,16,17,18,19,20,21,22,23,24,25,26,27,28;BYHOUR=0,6,12,18"),
            Outcome::kNotStored,
            "DTSTART is in the time zone \"Evil\" of the file: it changes its offset more often than daily, which no "
            "real time zone does" },
        { "a zone changing daily is slow but real enough", ZoneWithRule("FREQ=DAILY"), Outcome::kMade, "",
            UtcTime(2026, 1, 5, 9) },
        { "a yearly zone", ZoneWithRule("FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU"), Outcome::kMade, "",
            UtcTime(2026, 1, 5, 9) },
        { "30 February", Event("DTSTART:20260230T100000Z\r\n"), Outcome::kNotStored,
            "DTSTART 20260230T100000 is no real date and time" },
        { "month 13, hour 25, minute 61", Event("DTSTART:20261301T256199Z\r\n"), Outcome::kNotStored,
            "DTSTART 20261301T256199 is no real date and time" },
        { "29 February of a common year", Event("DTSTART;VALUE=DATE:20250229\r\n"), Outcome::kNotStored,
            "DTSTART 20250229 is no real date" },
        { "an impossible end", Event("DTSTART:20260101T100000Z\r\nDTEND:20260431T100000Z\r\n"), Outcome::kNotStored,
            "DTEND 20260431T100000 is no real date and time" },
        { "an impossible exception",
            Event("DTSTART:20260101T100000Z\r\nRRULE:FREQ=DAILY\r\nEXDATE:20260132T100000Z\r\n"), Outcome::kNotStored,
            "EXDATE 20260132T100000 is no real date and time" },
        { "a rule stepping by seconds that never matches",
            Event("DTSTART:20260101T100000Z\r\nRRULE:FREQ=SECONDLY;BYSECOND=60\r\n"), Outcome::kMade,
            "it repeats; only its first occurrence, 2026-01-01 11:00, was imported", UtcTime(2026, 1, 1, 10) },
        { "a rule stepping by minutes through an impossible day",
            Event("DTSTART:20260101T100000Z\r\nRRULE:FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30\r\n"), Outcome::kMade,
            "it repeats; only its first occurrence, 2026-01-01 11:00, was imported", UtcTime(2026, 1, 1, 10) },
        { "29 February of a leap year", Event("DTSTART:20280229T100000Z\r\n"), Outcome::kMade, "",
            UtcTime(2028, 2, 29, 10) },
        { "the last second of 2037", Event("DTSTART:20371231T235959Z\r\n"), Outcome::kMade, "",
            UtcTime(2037, 12, 31, 23, 59, 59) },
        { "a Windows zone name", Event("DTSTART;TZID=W. Europe Standard Time:20260105T100000\r\n"), Outcome::kMade, "",
            UtcTime(2026, 1, 5, 9) },
        { "a Windows zone in summer, on the day clocks change",
            Event("DTSTART;TZID=Eastern Standard Time:20260308T120000\r\n"), Outcome::kMade, "",
            UtcTime(2026, 3, 8, 16) },
        { "a zone no one knows", Event("DTSTART;TZID=Nowhere Standard Time:20260105T100000\r\n"), Outcome::kNotStored,
            "DTSTART is in the time zone \"Nowhere Standard Time\", which neither the file nor the system knows" },
    };
    // The bad item comes first, so the good task is made only if the import carries on after
    // refusing it.
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        ImportReport report;
        ASSERT_TRUE(Import(Calendar(c.item + kGood), &report, "hostile.ics", folder.Path())) << fError;
        // Two even when the item brings its own zone: a VTIMEZONE gets no line in the report.
        ASSERT_EQ(report.items.size(), 2u) << Describe(report);
        EXPECT_EQ(report.items[0].outcome, c.outcome) << Describe(report);
        EXPECT_EQ(report.items[0].message, c.message);
        EXPECT_EQ(report.items[1].outcome, Outcome::kMade) << Describe(report);
        if (c.outcome == Outcome::kMade) {
            // An optional is compared with the value, so a missing attribute fails the check
            // without being dereferenced.
            const std::optional<std::string> start
                = GetXattr(report.items[0].ref.Path().Std(), "user.APPOINTMENT:start");
            EXPECT_EQ(start, TypedNumber("TIME", static_cast<int32_t>(c.start)));
        }
        // The sync reads a server's item through the same mapping.
        std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(
            CalendarComponent::Parse(Calendar(c.item)), icalcomponent_free);
        ASSERT_NE(root, nullptr);
        // Skips a VTIMEZONE that stands before the event.
        icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
        ASSERT_NE(event, nullptr);
        CalendarItem item;
        std::string why;
        // The root is passed as well because the zone's definition is a sibling of the event and
        // cannot be found inside it.
        EXPECT_EQ(CalendarComponent::Read(event, root.get(), &item, &why), c.outcome == Outcome::kMade);
        // On success the reason stays empty, even for the two repeating events whose import
        // carries a remark: that remark does not come from Read.
        EXPECT_EQ(why, c.outcome == Outcome::kMade ? std::string() : c.message);
    }
}

TEST_F(HostileImportTest, ComponentsNestedTooDeepAreRefusedWithoutRecursion)
{
    // The calendar counts as depth 1 and the event as depth 2, so the loops add depth - 2
    // components: 30 for a depth of 32, and 31 for 33.
    auto nested = [](size_t depth) {
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:d\r\n"
                           "DTSTART:20260105T100000Z\r\n";
        for (size_t i = 2; i < depth; i++)
            text += "BEGIN:X-DEEP\r\n";
        for (size_t i = 2; i < depth; i++)
            text += "END:X-DEEP\r\n";
        return text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    struct DepthCase {
        size_t depth;
        bool accepted;
    };
    // 32 and 33 sit on either side of the limit. 100000 is deep enough that a parser calling
    // itself for each level could run out of stack before it refuses.
    for (const DepthCase& c : { DepthCase { 100000, false }, DepthCase { 33, false }, DepthCase { 32, true } }) {
        SCOPED_TRACE(c.depth);
        const std::string text = nested(c.depth);
        ImportReport report;
        EXPECT_EQ(Import(text, &report, "deep.ics"), c.accepted) << fError;
        if (c.accepted) {
            EXPECT_EQ(report.Count(Outcome::kMade), 1) << Describe(report);
        } else {
            EXPECT_EQ(fError, "deep.ics:37: components nested more than 32 deep; no calendar nests so deep");
        }
        // The sync's path parses without the import's check.
        icalcomponent* root = CalendarComponent::Parse(text);
        // Parse returns null for a refused text; otherwise the caller owns the tree and must free
        // it. EXPECT does not leave the test, so the null check below is needed.
        EXPECT_EQ(root != nullptr, c.accepted);
        if (root != nullptr)
            icalcomponent_free(root);
    }
}

TEST_F(HostileImportTest, LocationAndAttendeesAreKeptAndGivenBack)
{
    // Each is the text that follows the word ATTENDEE: one with plain parameters, one with a
    // quoted comma, and one without parameters whose 100 characters do not fit on one calendar
    // line.
    const std::string attendees[] = {
        ";CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com",
        ";CN=\"Bo, the second\";ROLE=OPT-PARTICIPANT:mailto:bo@example.com",
        ":mailto:" + std::string(80, 'c') + "@example.com",
    };
    ImportReport report;
    // The third attendee is folded after 40 characters with CRLF and a space, which must be gone
    // from the stored value. The escaped comma in LOCATION is stored as a plain one.
    ASSERT_TRUE(Import(Calendar(Event("DTSTART:20260105T100000Z\r\nSUMMARY:Review\r\nLOCATION:Room 3\\, Building B\r\n"
                                      "ATTENDEE"
                           + attendees[0] + "\r\nATTENDEE" + attendees[1] + "\r\nATTENDEE" + attendees[2].substr(0, 40)
                           + "\r\n " + attendees[2].substr(40)
                           + "\r\nORGANIZER:mailto:org@example.com\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                             "TRIGGER:-PT5M\r\nEND:VALARM\r\n")),
        &report))
        << fError;
    ASSERT_EQ(report.Count(Outcome::kMade), 1) << Describe(report);
    // Location, attendees and the alarm are not named here, since each has an attribute to go to.
    EXPECT_EQ(report.items[0].message, "entries have no field for ORGANIZER, which was left out");
    const std::string path = report.items[0].ref.Path().Std();
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:alarms"), TypedText("-PT5M"));
    EXPECT_EQ(GetXattr(path, "user.ICALENDAR:location"), TypedText("Room 3, Building B"));
    EXPECT_EQ(GetXattr(path, "user.ICALENDAR:attendees"),
        TypedText(attendees[0] + "\n" + attendees[1] + "\n" + attendees[2]));

    // The export gives them back, and importing it again finds the entry unchanged.
    const std::string text = ExportAll();
    // The leading CRLF ties the match to the start of a line, and the comma must be escaped again.
    EXPECT_NE(text.find("\r\nLOCATION:Room 3\\, Building B\r\n"), std::string::npos) << text;
    std::unique_ptr<icalcomponent, void (*)(icalcomponent*)> root(CalendarComponent::Parse(text), icalcomponent_free);
    ASSERT_NE(root, nullptr);
    icalcomponent* event = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_NE(event, nullptr);
    // Collected from the parsed export and not searched for in its text, where the long attendee
    // may be folded. Comparing vectors checks the order too.
    std::vector<std::string> found;
    // libical keeps the position of this walk inside the component, so nothing in the loop may
    // start another walk over its properties.
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); p != nullptr;
         p = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
        found.push_back(CalendarComponent::AttendeeLine(p));
    EXPECT_EQ(found, std::vector<std::string>(std::begin(attendees), std::end(attendees)));
    ImportReport again;
    ASSERT_TRUE(Import(text, &again)) << fError;
    EXPECT_EQ(again.Count(Outcome::kUnchanged), 1) << Describe(again);

    // A line a script wrote that is no attendee is left out of the export, the others kept.
    ASSERT_TRUE(SetXattr(path, "user.ICALENDAR:attendees", TypedText("not one\n" + attendees[0])));
    const std::string edited = ExportAll();
    EXPECT_EQ(edited.find("not one"), std::string::npos) << edited;
    // At 61 characters this line stays below the 75 at which calendar lines are folded, so it can
    // be looked for as plain text.
    EXPECT_NE(edited.find("ATTENDEE;CN=Ana Lima;PARTSTAT=ACCEPTED:mailto:ana@example.com\r\n"), std::string::npos)
        << edited;

    // Going up over the server's version: ours alone when we have them, the server's while we have none.
    const std::string server
        = Calendar(Event("DTSTART:20260105T100000Z\r\nLOCATION:Old room\r\n"
                         "ATTENDEE:mailto:old@example.com\r\nORGANIZER:mailto:org@example.com\r\n"));
    // Patterns that begin with CRLF count properties at the start of a line, not the same word
    // inside a value.
    auto count = [](const std::string& merged, const std::string& what) {
        size_t n = 0;
        for (size_t at = merged.find(what); at != std::string::npos; at = merged.find(what, at + 1))
            n++;
        return n;
    };
    // text was exported before the script's edit, so it still has three attendees. They replace
    // the server's one and our location replaces the old room, while ORGANIZER, for which an entry
    // has no field, stays from the server.
    const std::string ours = ResourceMerge::Merge(server, text);
    EXPECT_EQ(count(ours, "\r\nLOCATION"), 1u) << ours;
    EXPECT_EQ(count(ours, "Old room"), 0u) << ours;
    EXPECT_EQ(count(ours, "\r\nATTENDEE"), 3u) << ours;
    EXPECT_EQ(count(ours, "\r\nORGANIZER"), 1u) << ours;
    // The same UID as the server's event, but with no location and no attendees of its own, so the
    // merge must keep the server's.
    CalendarItem bare;
    bare.kind = CalendarItem::Kind::kAppointment;
    bare.uid = "e";
    const std::string theirs = ResourceMerge::Merge(server, CalendarExport::Resource(bare));
    EXPECT_EQ(count(theirs, "LOCATION:Old room"), 1u) << theirs;
    EXPECT_EQ(count(theirs, "ATTENDEE:mailto:old@example.com"), 1u) << theirs;
}

// The server's text cannot be used as a base here, so the merge must still give our event instead
// of an empty or broken result.
TEST_F(HostileImportTest, AServersItemThatLibicalCannotWriteBackIsMergedWithoutIt)
{
    CalendarItem ours;
    ours.kind = CalendarItem::Kind::kAppointment;
    ours.uid = "e";
    ours.summary = "Ours";
    const std::string resource = CalendarExport::Resource(ours);
    // Components without a name, which libical reads but cannot write.
    const std::string merged
        = ResourceMerge::Merge("BEGIN:VCALENDAR\nBEGIN:VEVENT\nEND:\nBEGIN:\nEND:\nEND:", resource);
    EXPECT_NE(merged.find("SUMMARY:Ours\r\n"), std::string::npos) << merged;
}

// The injected fault of a case: a status, and what a reader sees at that moment.
struct FaultState {
    // Returned to the store by Fault. B_OK lets the write go on, so the hook can also just watch.
    status_t status = B_OK;
    std::string step;
    // Must be set before the hook runs, because Fault lists the tasks of this folder.
    std::string folder;
    std::vector<std::string> visible;
    // The path the store reports for its unfinished write.
    std::vector<std::string> hidden;
};
// Global because Fault receives only a step and a path. Nothing resets it between tests, so each
// one that uses it assigns a new FaultState first.
FaultState sFault;

// Each call overwrites the last, so a test sees the state at the latest step. Listing through
// EntryIndex shows what a reader would find at that moment, not merely which files exist.
status_t Fault(const char* step, const char* path)
{
    sFault.step = step;
    sFault.visible.clear();
    sFault.hidden.clear();
    for (const entry_ref& ref : EntryIndex::List(sFault.folder.c_str(), CalendarItem::Kind::kTask))
        sFault.visible.push_back(ref.Path().Std());
    sFault.hidden.push_back(path);
    return sFault.status;
}

TEST_F(HostileImportTest, ANewEntryIsSeenOnlyWhole)
{
    sFault = FaultState();
    sFault.folder = fFolder.Path();
    sFault.status = B_IO_ERROR;
    EntryStore::SetFaultForTesting(Fault);
    ImportReport report;
    // Import still returns true: a failed write is reported on its item as kNotStored and does not
    // fail the whole run.
    ASSERT_TRUE(Import(Calendar(kGood), &report)) << fError;
    // Between its writes, the whole entry is there under a hidden name, and no reader sees it.
    EXPECT_EQ(sFault.step, "staged");
    EXPECT_TRUE(sFault.visible.empty());
    ASSERT_EQ(sFault.hidden.size(), 1u);
    // find returning 0 means the path starts with this text. The dot at the front of the name is
    // what keeps the entry out of sight.
    EXPECT_EQ(sFault.hidden[0].find(fFolder.Path() + "/Tasks/.import-"), 0u) << sFault.hidden[0];
    EXPECT_EQ(report.Count(Outcome::kNotStored), 1) << Describe(report);
    // Nothing is left of the write that failed, not even the folders made for it.
    EXPECT_TRUE(Names(fFolder.Path()).empty());

    // Whole, it moves into place under the records' own name.
    sFault.status = B_OK;
    ImportReport made;
    ASSERT_TRUE(Import(Calendar(kGood), &made)) << fError;
    ASSERT_EQ(made.Count(Outcome::kMade), 1) << Describe(made);
    const std::string path = made.items[0].ref.Path().Std();
    // Only the folder is checked, as the name of the file is the store's to choose.
    EXPECT_EQ(path.rfind(fFolder.Path() + "/Tasks/", 0), 0u);
    EXPECT_EQ(GetXattr(path, "user.mime_type"), std::string("text/task"));
    EXPECT_EQ(GetXattr(path, "user.ICALENDAR:uid"), TypedText("good"));
    const std::string leaf = path.substr(path.rfind('/') + 1);
    // The one entry is the only name left, so the hidden folder it was prepared in has been
    // removed.
    EXPECT_EQ(Names(fFolder / "Tasks"), std::vector<std::string> { leaf });
}

TEST_F(HostileImportTest, WhatAKilledImportLeftIsClearedUnlessItsWriterStillHoldsIt)
{
    // The relative paths rely on the working directory being the test's folder, which the checks
    // below name in full.
    ASSERT_EQ(mkdir("Tasks", 0755), 0);
    ASSERT_EQ(mkdir("Tasks/.import-dead01", 0755), 0);
    ASSERT_EQ(mkdir("Tasks/.import-alive1", 0755), 0);
    for (const char* half : { "Tasks/.import-dead01/1767225600", "Tasks/.import-alive1/1767225601" }) {
        WriteEntryFile(half, "", { { "TASK:summary", TypedText("half") } });
    }
    // Another import still at work holds its folder.
    int held = open("Tasks/.import-alive1", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    // flock ties the lock to this opening of the folder, so even another open in the same process
    // is refused it. That lets one process play both the importer at work and the one that cleans
    // up.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    EXPECT_TRUE(EntryIndex::List(fFolder.Path().c_str(), CalendarItem::Kind::kTask).empty());

    EntryStore::CleanLeftovers((fFolder / "Tasks").c_str());
    EXPECT_EQ(Names(fFolder / "Tasks"), std::vector<std::string> { ".import-alive1" });
    // Closing the only descriptor drops the lock, just as the kernel does when a process dies, so
    // the second cleaning may remove the folder.
    close(held);
    EntryStore::CleanLeftovers((fFolder / "Tasks").c_str());
    EXPECT_TRUE(Names(fFolder / "Tasks").empty());
}

TEST_F(HostileImportTest, AnImportKilledAtAnyPointLeavesOnlyWholeEntries)
{
    std::string body;
    // Every task carries a location, a summary and categories, so an entry that was only partly
    // written can be told by what it lacks.
    for (int i = 0; i < 300; i++)
        body += "BEGIN:VTODO\r\nUID:k" + std::to_string(i) + "\r\nSUMMARY:Task " + std::to_string(i)
            + "\r\nDESCRIPTION:" + std::string(200, 'd') + "\r\nCATEGORIES:a,b,c\r\nLOCATION:here\r\nEND:VTODO\r\n";
    const std::string text = Calendar(body);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(round);
        TempFolder folder;
        // Killed once this many entries are in place (the first round before any).
        const size_t killAt = static_cast<size_t>(round) * 50;
        // The child avoids test macros and leaves through _exit: a normal return would run the
        // destructors and the remaining tests a second time, and could delete the folder the
        // parent is inspecting.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CalendarImport import(folder.Path());
            std::string error;
            if (import.Add("kill.ics", text, &error)) {
                ImportReport report;
                import.Apply(&report);
            }
            _exit(0);
        }
        const std::string tasks = folder / "Tasks";
        // Waits for the state, never for a time: the count reached, or the child done.
        int status = 0;
        bool ended = false;
        for (;;) {
            // WNOHANG returns 0 while the child runs. Once it returns the child's id the child has
            // been reaped, and its id must be neither signalled nor waited for again.
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = true;
                break;
            }
            size_t count = 0;
            // Hidden names are unfinished work and do not count. In the first round 0 >= 0 holds
            // at the first look, possibly before Tasks exists.
            for (const std::string& name : Names(tasks))
                count += name[0] != '.';
            if (count >= killAt)
                break;
            usleep(200);
        }
        // SIGKILL cannot be caught, so the child has no chance to tidy up. It may have made more
        // entries since the count, which is why only their wholeness is checked and not their
        // number.
        if (!ended) {
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        }
        for (const std::string& name : Names(tasks)) {
            if (name[0] == '.')
                continue;
            const std::string path = tasks + "/" + name;
            EXPECT_EQ(GetXattr(path, "user.mime_type"), std::string("text/task")) << path;
            EXPECT_TRUE(GetXattr(path, "user.ICALENDAR:location").has_value()) << path;
            EXPECT_TRUE(GetXattr(path, "user.TASK:summary").has_value()) << path;
        }
        // Importing again completes it, and clears what the killed one left.
        ImportReport report;
        ASSERT_TRUE(Import(text, &report, "kill.ics", folder.Path())) << fError;
        // Updated entries are left out of the sum on purpose: one would mean that an entry had
        // been in place without all its values.
        EXPECT_EQ(report.Count(Outcome::kMade) + report.Count(Outcome::kUnchanged), 300) << report.Summary();
        for (const std::string& name : Names(tasks))
            EXPECT_NE(name[0], '.') << name;
        // Exactly 300 files shows that entries from the killed run were recognised and not made
        // twice.
        EXPECT_EQ(EntryIndex::List(folder.Path().c_str(), CalendarItem::Kind::kTask).size(), 300u);
    }
}

TEST_F(HostileImportTest, AFailedUpdateTakesBackTheAttributesItAdded)
{
    ImportReport made;
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:u\r\nSUMMARY:Small\r\nEND:VTODO\r\n"), &made)) << fError;
    ASSERT_EQ(made.Count(Outcome::kMade), 1);
    const std::string path = made.items[0].ref.Path().Std();
    // Confirms that the first update really adds this attribute, so undoing it means removing it
    // and not putting back an old value.
    ASSERT_FALSE(GetXattr(path, "user.ICALENDAR:categories").has_value());
    const auto before = Snapshot();

    struct UpdateCase {
        const char* what;
        // Property lines placed before END:VTODO, each ending in CRLF.
        std::string update;
    };
    // Each case brings attributes the small task lacks: of the categories a,b the second needs the
    // extra attribute, and a due date without a time needs the all-day mark.
    const UpdateCase cases[] = {
        { "extra categories, a location and attendees where there were none",
            "CATEGORIES:a,b\r\nLOCATION:there\r\nATTENDEE:mailto:x@example.com\r\n" },
        { "all day where it was not", "DUE;VALUE=DATE:20260301\r\n" },
    };
    sFault = FaultState();
    sFault.folder = fFolder.Path();
    sFault.status = B_IO_ERROR;
    EntryStore::SetFaultForTesting(Fault);
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        ImportReport update;
        ASSERT_TRUE(
            Import(Calendar("BEGIN:VTODO\r\nUID:u\r\nSUMMARY:Changed\r\n" + c.update + "END:VTODO\r\n"), &update))
            << fError;
        // An update stops at another step than a new entry, which stops at "staged".
        EXPECT_EQ(sFault.step, "extras");
        EXPECT_EQ(update.Count(Outcome::kNotStored), 1) << Describe(update);
        // The changed summary must be undone along with the additions. The second case also
        // depends on this, as it starts from the same entry.
        EXPECT_EQ(Snapshot(), before);
    }
}

} // namespace
