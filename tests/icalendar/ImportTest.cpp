/*
 * Feeds iCalendar text to the fixture's Import and checks what it leaves on disk: one file per
 * task or appointment, its fields held in extended attributes. Import fills an ImportReport with
 * an outcome per item, and the tests go from there to the files through PathOf, Attributes and
 * GetXattr. Snapshot, taken before and after an import, shows that a refused or unchanged item
 * touched nothing. Folder names are relative, so the working directory decides which store an
 * import or export works on; the round trip switches it halfway.
 */
#include "icalendar/EntryStore.h"
#include "tests/icalendar/CalendarFixture.h"

#include <gtest/gtest.h>

namespace {

class ImportTest : public CalendarFixture {
protected:
    // The entry that an import made or updated from the item at index.
    static std::string PathOf(const ImportReport& report, size_t index)
    {
        // An index past the end gives an empty path, so a short report shows up as a failed
        // comparison and not as a read out of bounds.
        return index < report.items.size() ? report.items[index].ref.Path().Std() : std::string();
    }

    // Builds one line per item for failure messages, such as "a.ics VTODO not stored: it ends
    // before it starts".
    static std::string Outcomes(const ImportReport& report)
    {
        std::string text;
        for (const ImportReport::Item& item : report.items) {
            // Indexed by the numeric value of the outcome, so the names must stay in the
            // enumerators' order, and a new enumerator needs its name here.
            const char* names[] = { "made", "updated", "unchanged", "skipped", "not stored" };
            text += item.source + " " + item.component + " " + names[static_cast<int>(item.outcome)]
                + (item.message.empty() ? "" : ": " + item.message) + "\n";
        }
        return text;
    }
};

std::string Calendar(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

TEST_F(ImportTest, AVtodoBecomesATaskMadeAsTheWindowsMakeIt)
{
    ImportReport report;
    // The doubled backslashes leave one in the text: "\," and "\;" are iCalendar escapes for a
    // plain comma and semicolon, and "\n" for a line break. The second CATEGORIES line checks that
    // repeated properties are gathered.
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:todo-1@example.com\r\nDTSTAMP:20250101T000000Z\r\n"
                                "SUMMARY:Call\\, then write\\; done\r\nDESCRIPTION:first\\nsecond\r\n"
                                "DUE:20250301T110000Z\r\nPERCENT-COMPLETE:30\r\nSTATUS:IN-PROCESS\r\nPRIORITY:2\r\n"
                                "CATEGORIES:Work,Phone\\, mobile\r\nCATEGORIES:Later\r\nEND:VTODO\r\n"),
        &report))
        << fError;
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].outcome, ImportReport::Outcome::kMade) << Outcomes(report);
    const std::string path = PathOf(report, 0);
    // "/Tasks/" has 7 characters, hence the + 7.
    EXPECT_EQ(path.substr(0, fFolder.Path().size() + 7), fFolder.Path() + "/Tasks/");

    // The whole attribute set is compared, so an unexpected extra attribute fails too. Only the
    // first category fits the task's own field; the rest stay in user.ICALENDAR:categories, still
    // escaped, so that the comma inside "Phone, mobile" is not taken for a separator. PRIORITY:2
    // is stored as 3, and the status is the 30 of PERCENT-COMPLETE.
    std::map<std::string, std::string> expected = {
        { "user.TASK:summary", TypedText("Call, then write; done") },
        { "user.TASK:description", TypedText("first\nsecond") },
        { "user.TASK:category", TypedText("Work") },
        { "user.TASK:deadline", TypedNumber("TIME", static_cast<int32_t>(Utc(2025, 3, 1, 11))) },
        { "user.TASK:priority", TypedNumber("LONG", int32_t(3)) },
        { "user.TASK:status", TypedNumber("SHRT", int16_t(30)) },
        { "user.ICALENDAR:uid", TypedText("todo-1@example.com") },
        { "user.ICALENDAR:categories", TypedText("Phone\\, mobile,Later") },
        { "user.mime_type", "text/task" },
    };
    EXPECT_EQ(Attributes(path), expected);
}

TEST_F(ImportTest, ARoundTripGivesTheSameAttributes)
{
    ASSERT_EQ(mkdir("Tasks", 0755), 0);
    ASSERT_EQ(mkdir("Appointments", 0755), 0);
    std::vector<std::string> made;
    // Saves a task through the record class, not through an import, and remembers its path. The
    // position in made matters: made[1] gets extra categories below.
    auto task = [&](const char* summary, const char* description, const char* category, uint32 priority, uint16 status,
                    time_t deadline) {
        Task record;
        record.SetSummary(summary);
        record.SetDescription(description);
        record.SetCategory(category);
        record.SetPriority(priority);
        record.SetStatus(status);
        record.SetDeadline(deadline);
        ASSERT_TRUE(record.Save());
        made.push_back(fFolder / ("Tasks/" + record.GetId().Std()));
    };
    auto appointment = [&](const char* summary, time_t start, time_t end, const char* category) {
        Appointment record;
        record.SetSummary(summary);
        record.SetStart(start);
        record.SetEnd(end);
        record.SetCategory(category);
        ASSERT_TRUE(record.Save());
        made.push_back(fFolder / ("Appointments/" + record.GetId().Std()));
    };
    task("Plain", "", "", 0, 0, 0);
    // The description holds the characters that iCalendar text must escape (line break, comma,
    // semicolon, backslash), and the summary has characters of two, three and more bytes in a row.
    // The category's comma must not split it into two.
    task("Ünïcødé ✓ 日本語", "several\nlines\twith tabs, commas; semicolons \\ and \"quotes\"", "Home, sweet", 3, 55,
        Utc(2026, 1, 31, 23, 59, 1));
    // 2000 characters go far past the 75 octets at which iCalendar lines are folded, and a
    // deadline in 1969 is a negative time.
    task("Done", std::string(2000, 'd').c_str(), "Work", 1, 100, Utc(1969, 7, 20, 20, 17));
    appointment("Meeting", Utc(2025, 11, 3, 9), Utc(2025, 11, 3, 10, 30), "Work");
    appointment("No times", 0, 0, "");
    // Start and end are equal: an event of no length must come back with both times.
    appointment("Instant", Utc(2025, 1, 1, 12), Utc(2025, 1, 1, 12), "");
    // Extra categories and the all-day flag travel as well.
    ASSERT_TRUE(SetXattr(made[1], "user.ICALENDAR:categories", TypedText("Errands,Q\\;1")));
    // Local midnights, since an all-day event is a matter of dates and not of UTC instants. It has
    // to be the last entry made when the flag is set through made.back().
    appointment("Holiday", Local(2025, 8, 4), Local(2025, 8, 9), "Leisure");
    const uint8_t one = 1;
    ASSERT_TRUE(SetXattr(made.back(), "user.ICALENDAR:all_day", Typed("BOOL", &one, 1)));

    // Exported before the attributes are read, so that whatever the export itself writes to the
    // entries is part of the comparison. The maps below are keyed by UID, because the file names
    // in the two folders need not agree; at() throws if an entry has none.
    const std::string text = ExportAll();
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string& path : made)
        before[Attributes(path).at("user.ICALENDAR:uid")] = Attributes(path);

    // An empty folder becomes the working directory, so no UID is known there and every item has
    // to be made anew. The folder is declared first and therefore outlives the change of
    // directory.
    TempFolder other;
    WorkingDirectory cwd(other.Path());
    ImportReport report;
    ASSERT_TRUE(Import(text, &report)) << fError;
    ASSERT_EQ(report.Count(ImportReport::Outcome::kMade), static_cast<int>(made.size())) << Outcomes(report);
    std::map<std::string, std::map<std::string, std::string>> after;
    for (size_t i = 0; i < report.items.size(); i++)
        after[Attributes(PathOf(report, i)).at("user.ICALENDAR:uid")] = Attributes(PathOf(report, i));
    EXPECT_EQ(after, before);

    // And the import of the export exports the same calendar again, DTSTAMPs aside.
    auto withoutStamps = [](std::string calendar) {
        std::string kept;
        size_t start = 0;
        while (start < calendar.size()) {
            // The end takes in the CRLF, so a kept line is copied whole; the text must end in CRLF
            // for the last search to succeed.
            size_t end = calendar.find("\r\n", start) + 2;
            std::string line = calendar.substr(start, end - start);
            // rfind with position 0 is a test for a prefix. Both properties are dropped because
            // they may differ between two exports of the same entries.
            if (line.rfind("DTSTAMP:", 0) != 0 && line.rfind("LAST-MODIFIED:", 0) != 0)
                kept += line;
            start = end;
        }
        return kept;
    };
    EXPECT_EQ(withoutStamps(ExportAll()), withoutStamps(text));
}

TEST_F(ImportTest, ImportingAgainUpdatesInsteadOfDuplicating)
{
    // The task and the event share a UID on purpose: both must be made, so an entry is matched by
    // its kind as well as its UID.
    const std::string first = Calendar("BEGIN:VTODO\r\nUID:same\r\nSUMMARY:Old\r\nEND:VTODO\r\n"
                                       "BEGIN:VEVENT\r\nUID:same\r\nDTSTART:20250101T100000Z\r\nSUMMARY:Event\r\n"
                                       "END:VEVENT\r\n");
    ImportReport made;
    ASSERT_TRUE(Import(first, &made)) << fError;
    ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 2) << Outcomes(made);
    const auto snapshot = Snapshot();

    ImportReport again;
    ASSERT_TRUE(Import(first, &again)) << fError;
    EXPECT_EQ(again.Count(ImportReport::Outcome::kUnchanged), 2) << Outcomes(again);
    EXPECT_EQ(Snapshot(), snapshot) << "an unchanged item is not written again";

    ImportReport changed;
    // The event is absent from this import and still stays: an import adds and updates but does
    // not remove. The new summary must not move the task to another path either.
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:same\r\nSUMMARY:New\r\nEND:VTODO\r\n"), &changed)) << fError;
    ASSERT_EQ(changed.Count(ImportReport::Outcome::kUpdated), 1) << Outcomes(changed);
    EXPECT_EQ(PathOf(changed, 0), PathOf(made, 0));
    EXPECT_EQ(GetXattr(PathOf(made, 0), "user.TASK:summary"), TypedText("New"));
    EXPECT_EQ(Snapshot().size(), snapshot.size());
    EXPECT_EQ(EntryIndex::List(CalendarItem::Kind::kTask).size(), 1u);
}

TEST_F(ImportTest, ItemsThatCannotBeStoredAreSaidAndLeaveNothing)
{
    // Two different limits: 5000 bytes pass as a single value but not in the space of one file,
    // while 70000 bytes are too many for any one attribute.
    const std::string large(5000, 'L');
    const std::string huge(70000, 'H');
    ImportReport report;
    ASSERT_TRUE(Import(
        Calendar("BEGIN:VEVENT\r\nUID:far\r\nDTSTART:20380119T031408Z\r\nDTEND:20380119T041408Z\r\n"
                 "SUMMARY:Too late\r\nEND:VEVENT\r\n"
                 "BEGIN:VTODO\r\nUID:last\r\nDUE:20380119T031407Z\r\nSUMMARY:Just in time\r\nEND:VTODO\r\n"
                 "BEGIN:VTODO\r\nUID:big\r\nSUMMARY:Big\r\nDESCRIPTION:"
            + large + "\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:huge\r\nDESCRIPTION:" + huge
            + "\r\nEND:VTODO\r\n"
              "BEGIN:VEVENT\r\nUID:early\r\nDTSTART:19011213T204551Z\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:backwards\r\nDTSTART:20250102T000000Z\r\nDTEND:20250101T000000Z\r\nEND:VEVENT\r\n"),
        &report))
        << fError;
    // Import returns true although most items are refused; such failures appear only in the
    // report, which still has an entry for each item.
    ASSERT_EQ(report.items.size(), 6u) << Outcomes(report);
    using Outcome = ImportReport::Outcome;
    // 03:14:08 is 2^31 seconds after 1970, one more than a signed 32-bit time holds. The message
    // shows minutes only, which is why both times in it read the same.
    EXPECT_EQ(report.items[0].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[0].message,
        "its start 2038-01-19 03:14 UTC is past 2038-01-19 03:14 UTC, the last time an entry can hold");
    EXPECT_EQ(report.items[1].outcome, Outcome::kMade) << Outcomes(report);
    // One second earlier is exactly INT32_MAX and must be stored unchanged.
    EXPECT_EQ(GetXattr(PathOf(report, 1), "user.TASK:deadline"), TypedNumber("TIME", int32_t(INT32_MAX)));
    EXPECT_EQ(report.items[2].outcome, Outcome::kNotStored);
    EXPECT_EQ(
        report.items[2].message, "its texts (5006 bytes) do not fit in the file system's attribute space for one file");
    EXPECT_EQ(report.items[3].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[3].message,
        "its description (70000 bytes) is larger than a file attribute can hold (65531 bytes)");
    // The lower bound: INT32_MIN is 1901-12-13 20:45:52 UTC, and this start is one second before
    // it.
    EXPECT_EQ(report.items[4].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[5].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[5].message, "it ends before it starts");
    // One task made; nothing else in either folder, no appointments folder made for nothing.
    EXPECT_EQ(EntryIndex::List(CalendarItem::Kind::kTask).size(), 1u);
    struct stat info;
    EXPECT_NE(lstat("Appointments", &info), 0);
}

TEST_F(ImportTest, AnUpdateThatDoesNotFitLeavesTheEntryAsItWas)
{
    ImportReport made;
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:u\r\nSUMMARY:Small\r\nCATEGORIES:a,b\r\nEND:VTODO\r\n"), &made))
        << fError;
    ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 1);
    const auto before = Snapshot();
    ImportReport update;
    // The summary stays the same while the description and the list of further categories both
    // grow, so the update touches more than one attribute. Writing some and then failing would
    // show in the snapshot.
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:u\r\nSUMMARY:Small\r\nDESCRIPTION:" + std::string(5000, 'x')
                           + "\r\nCATEGORIES:a," + std::string(300, 'c') + "\r\nEND:VTODO\r\n"),
        &update))
        << fError;
    EXPECT_EQ(update.Count(ImportReport::Outcome::kNotStored), 1) << Outcomes(update);
    EXPECT_EQ(Snapshot(), before);
}

// A text that must be refused as a whole. The name is passed as the file name and so begins the
// expected error; the text is a std::string because one case contains NUL bytes.
struct Malformed {
    const char* name;
    std::string text;
    const char* error;
};

TEST_F(ImportTest, AMalformedFileIsRefusedAndChangesNothing)
{
    const std::string good = "BEGIN:VTODO\r\nUID:g\r\nSUMMARY:Good\r\nEND:VTODO\r\n";
    const Malformed cases[] = {
        { "truncated", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + good + "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:2025",
            "truncated: the file ends inside VEVENT (begun at line 7), without its END: it may have been cut short" },
        { "no end", "BEGIN:VCALENDAR\r\n" + good,
            "no end: the file ends inside VCALENDAR (begun at line 1), without its END: it may have been cut short" },
        { "wrong end", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
            "wrong end:3: END:VEVENT where END:VTODO (begun at line 2) was expected" },
        { "binary",
            Calendar(good)
                + std::string("\x7f"
                              "ELF\x02\x01\x01\0\0\0",
                    10),
            "binary:9: binary data, not iCalendar text" },
        { "latin-1", Calendar("BEGIN:VTODO\r\nSUMMARY:caf\xe9\r\nEND:VTODO\r\n"), "latin-1:5: not UTF-8 text" },
        { "empty", "", "empty: no VCALENDAR in it" },
        { "not a calendar", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n",
            "not a calendar:1: BEGIN:VCARD outside of a VCALENDAR" },
        { "bad date", Calendar(good + "BEGIN:VEVENT\r\nUID:d\r\nDTSTART:tomorrow\r\nEND:VEVENT\r\n"),
            "bad date:8: VEVENT: Can't parse as DATE-TIME value in DTSTART property. Removing entire property: "
            "tomorrow" },
        { "no colon", Calendar(good + "BEGIN:VEVENT\r\nUID:d\r\njunk line\r\nEND:VEVENT\r\n"),
            "no colon:8: VEVENT: Got a data line, but could not find a property name or component begin tag: junk "
            "line" },
    };
    const auto before = Snapshot();
    for (const Malformed& c : cases) {
        ImportReport report;
        EXPECT_FALSE(Import(c.text, &report, c.name)) << c.name;
        EXPECT_EQ(fError, c.error) << c.name;
        // Several cases contain a complete, valid task before the bad part; it must not appear in
        // the report either.
        EXPECT_TRUE(report.items.empty()) << c.name;
    }

    // A line of 50 MB.
    ImportReport report;
    EXPECT_FALSE(Import(
        Calendar("BEGIN:VTODO\r\nSUMMARY:" + std::string(50 << 20, 'z') + "\r\nEND:VTODO\r\n"), &report, "long"));
    EXPECT_EQ(fError, "long:5: a line longer than 1 MiB");
    EXPECT_EQ(Snapshot(), before);

    // Of several files, one malformed stops them all before anything is written.
    CalendarImport import;
    std::string error;
    // Add only takes a file in. Even the good one has written nothing by the time the second is
    // refused, which is what lets one bad file stop them all.
    EXPECT_TRUE(import.Add("good.ics", Calendar(good), &error)) << error;
    EXPECT_FALSE(import.Add("bad.ics", "BEGIN:VCALENDAR\r\n", &error));
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
