#include "entries/EntryStore.h"
#include "tests/lib/icalendar/CalendarFixture.h"

#include <gtest/gtest.h>
#include <support/Utf8Text.h>

#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

// Adds to the shared fixture a readable form of a report and a probe of the file system, since how
// much text an entry can hold depends on where the temporary folder lies.
class ImportTest : public CalendarFixture {
protected:
    // The entry that an import made or updated from the item at index.
    static std::string PathOf(const ImportReport& report, size_t index)
    {
        // An index past the end gives an empty path, so a report with too few items does not make
        // the check itself read beyond the vector.
        return index < report.items.size() ? report.items[index].ref.Path().Std() : std::string();
    }

    // Gives a line for each item, with its message where it has one. Tests stream it into an
    // assertion, so that a wrong count also shows what became of each item.
    static std::string Outcomes(const ImportReport& report)
    {
        std::string text;
        for (const ImportReport::Item& item : report.items) {
            // The outcome's number is the index into this array, so the order here has to follow
            // the enumerators of ImportReport::Outcome, and an outcome added there needs a name
            // here.
            const char* names[] = { "made", "updated", "unchanged", "skipped", "not stored" };
            text += item.source + " " + item.component + " " + names[static_cast<int>(item.outcome)]
                + (item.message.empty() ? "" : ": " + item.message) + "\n";
        }
        return text;
    }

    // Whether the folder's file system refuses a value of 5,000 bytes: ext4, whose one block holds all
    // attributes of a file, unless it keeps large values in inodes of their own.
    bool RefusesFiveThousandBytes() const
    {
        // Asks the file system by trying it on a scratch file, instead of deducing the limit from
        // the file system's type, because the same type can be set up either way.
        const std::string probe = fFolder.Path() + "/probe";
        const int fd = open(probe.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        // Without a scratch file nothing is learned, and the tests then expect the large value to
        // fit.
        if (fd < 0)
            return false;
        const std::string value(5000, 'p');
        // Any error counts as a refusal, not just a lack of room.
        const bool refused = fsetxattr(fd, "user.probe", value.data(), value.size(), 0) != 0;
        close(fd);
        // The scratch file has to be gone before a test takes a Snapshot() of the folder, or it
        // would be part of the comparison.
        unlink(probe.c_str());
        return refused;
    }
};

std::string Calendar(const std::string& body)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

TEST_F(ImportTest, AVtodoBecomesATaskMadeAsTheWindowsMakeIt)
{
    ImportReport report;
    // The backslashes are doubled for C++: the file holds "Call\, then write\; done", which has to
    // arrive without them. CATEGORIES comes twice, and one of its names contains an escaped comma
    // that must not split it.
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:todo-1@example.com\r\nDTSTAMP:20250101T000000Z\r\n"
                                "SUMMARY:Call\\, then write\\; done\r\nDESCRIPTION:first\\nsecond\r\n"
                                "DUE:20250301T110000Z\r\nPERCENT-COMPLETE:30\r\nSTATUS:IN-PROCESS\r\nPRIORITY:2\r\n"
                                "CATEGORIES:Work,Phone\\, mobile\r\nCATEGORIES:Later\r\nEND:VTODO\r\n"),
        &report))
        << fError;
    ASSERT_EQ(report.items.size(), 1u);
    EXPECT_EQ(report.items[0].outcome, ImportReport::Outcome::kMade) << Outcomes(report);
    const std::string path = PathOf(report, 0);
    // The 7 is the length of "/Tasks/". Nothing in this test makes that folder, so the import has
    // to.
    EXPECT_EQ(path.substr(0, fFolder.Path().size() + 7), fFolder.Path() + "/Tasks/");

    // The first category goes into the task's own attribute. The others, from both CATEGORIES
    // lines, are joined by commas in user.ICALENDAR:categories and keep their escapes, so that
    // "Phone\, mobile" is still one name there. PRIORITY:2 becomes 3 and PERCENT-COMPLETE:30
    // becomes the status 30.
    std::map<std::string, std::string> expected = {
        { "user.TASK:summary", TypedText("Call, then write; done") },
        { "user.TASK:description", TypedText("first\nsecond") },
        { "user.TASK:category", TypedText("Work") },
        { "user.TASK:deadline", TypedNumber("TIME", static_cast<int32_t>(UtcTime(2025, 3, 1, 11))) },
        { "user.TASK:priority", TypedNumber("LONG", int32_t(3)) },
        { "user.TASK:status", TypedNumber("SHRT", int16_t(30)) },
        { "user.ICALENDAR:uid", TypedText("todo-1@example.com") },
        { "user.ICALENDAR:categories", TypedText("Phone\\, mobile,Later") },
        { "user.mime_type", "text/task" },
    };
    // Compares the whole set, so an attribute that the import writes beyond these fails the test
    // as well.
    EXPECT_EQ(Attributes(path), expected);
}

TEST_F(ImportTest, ARoundTripGivesTheSameAttributes)
{
    // The records below are saved without naming a folder, so both folders are made in the working
    // directory first.
    ASSERT_EQ(mkdir("Tasks", 0755), 0);
    ASSERT_EQ(mkdir("Appointments", 0755), 0);
    std::vector<std::string> made;
    // An ASSERT that fails in here leaves just the lambda, not the test; made then lacks that path
    // and the indexes after it shift.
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
    // Empty texts and a deadline of 0, which stands for none, have to come back as they were and
    // not turn into values.
    task("Plain", "", "", 0, 0, 0);
    task("Ünïcødé ✓ 日本語", "several\nlines\twith tabs, commas; semicolons \\ and \"quotes\"", "Home, sweet", 3, 55,
        UtcTime(2026, 1, 31, 23, 59, 1));
    // The 1969 deadline is a negative number of seconds, and the 2000 letters are far longer than
    // one line of an exported calendar usually is.
    task("Done", std::string(2000, 'd').c_str(), "Work", 1, 100, UtcTime(1969, 7, 20, 20, 17));
    appointment("Meeting", UtcTime(2025, 11, 3, 9), UtcTime(2025, 11, 3, 10, 30), "Work");
    appointment("No times", 0, 0, "");
    // Start and end are the same moment, which is allowed; just an end before the start is
    // refused.
    appointment("Instant", UtcTime(2025, 1, 1, 12), UtcTime(2025, 1, 1, 12), "");
    // Extra categories and the all-day flag travel as well.
    ASSERT_TRUE(SetXattr(made[1], "user.ICALENDAR:categories", TypedText("Errands,Q\\;1")));
    appointment("Holiday", LocalTime(2025, 8, 4), LocalTime(2025, 8, 9), "Leisure");
    // The flag is set on made.back(), so this has to stay right behind the Holiday appointment.
    // Its times are local midnights, since an all-day span is counted in local days.
    const uint8_t one = 1;
    ASSERT_TRUE(SetXattr(made.back(), "user.ICALENDAR:all_day", Typed("BOOL", &one, 1)));

    const std::string text = ExportAll();
    // Taken after the export, so that whatever the export writes into the entries is part of the
    // comparison. The UID is the key because the files in the other folder have other paths; at()
    // throws if an entry has none.
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string& path : made)
        before[Attributes(path).at("user.ICALENDAR:uid")] = Attributes(path);

    // Into an empty entries folder that is not the working directory.
    TempFolder other;
    ImportReport report;
    ASSERT_TRUE(Import(text, &report, "calendar.ics", other.Path())) << fError;
    // Checked before the maps are compared, since PathOf() gives an empty path for an item without
    // an entry and at() would then throw instead of showing the report.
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
            // The end lies behind the CRLF, so a kept line keeps its line break. The text has to
            // end in CRLF, as the search finds no end for a last line without one.
            size_t end = calendar.find("\r\n", start) + 2;
            std::string line = calendar.substr(start, end - start);
            // A search from the back that may start at position 0 at most is a test for a prefix.
            // LAST-MODIFIED goes the same way as DTSTAMP, since the entries in the two folders
            // were written at different moments.
            if (line.rfind("DTSTAMP:", 0) != 0 && line.rfind("LAST-MODIFIED:", 0) != 0)
                kept += line;
            start = end;
        }
        return kept;
    };
    EXPECT_EQ(withoutStamps(ExportAll(other.Path())), withoutStamps(text));
}

TEST_F(ImportTest, ImportingAgainUpdatesInsteadOfDuplicating)
{
    // The task and the event share one UID on purpose: entries are matched within their kind, so
    // this makes two entries and neither takes the other's place.
    const std::string first = Calendar("BEGIN:VTODO\r\nUID:same\r\nSUMMARY:Old\r\nEND:VTODO\r\n"
                                       "BEGIN:VEVENT\r\nUID:same\r\nDTSTART:20250101T100000Z\r\nSUMMARY:Event\r\n"
                                       "END:VEVENT\r\n");
    ImportReport made;
    ASSERT_TRUE(Import(first, &made)) << fError;
    ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 2) << Outcomes(made);
    const auto snapshot = Snapshot();

    // An export between keeps the UID that the task and the appointment share.
    ExportAll();
    // A second snapshot, since the export may have written to the entries. The check for unchanged
    // items is made against this one, while the first serves just for the number of files at the
    // end.
    const auto exported = Snapshot();
    ImportReport again;
    ASSERT_TRUE(Import(first, &again)) << fError;
    EXPECT_EQ(again.Count(ImportReport::Outcome::kUnchanged), 2) << Outcomes(again);
    EXPECT_EQ(Snapshot(), exported) << "an unchanged item is not written again";

    // The calendar holds the task alone this time. It has to be updated in place, at the same
    // path, and the event that is missing from the calendar has to stay, which the equal snapshot
    // sizes show.
    ImportReport changed;
    ASSERT_TRUE(Import(Calendar("BEGIN:VTODO\r\nUID:same\r\nSUMMARY:New\r\nEND:VTODO\r\n"), &changed)) << fError;
    ASSERT_EQ(changed.Count(ImportReport::Outcome::kUpdated), 1) << Outcomes(changed);
    EXPECT_EQ(PathOf(changed, 0), PathOf(made, 0));
    EXPECT_EQ(GetXattr(PathOf(made, 0), "user.TASK:summary"), TypedText("New"));
    EXPECT_EQ(Snapshot().size(), snapshot.size());
    EXPECT_EQ(EntryIndex::List(fFolder.Path().c_str(), CalendarItem::Kind::kTask).size(), 1u);
}

// A UID that libical reads with spaces at its end (an escape it does not know becomes one) is kept
// without them: they would not come back from the exported calendar, and the entry would be made again.
TEST_F(ImportTest, AUidEndingInSpacesIsKnownAgainAfterAnExport)
{
    ImportReport made;
    // In the file the UID reads r\\\0. The first two backslashes are an escaped backslash, and \0
    // is an escape libical does not know, so the UID arrives as "r\" with a space behind it.
    ASSERT_TRUE(Import(Calendar("BEGIN:VEVENT\r\nUID:r\\\\\\0\r\nDTSTART:20250101T100000Z\r\nEND:VEVENT\r\n"), &made))
        << fError;
    ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 1) << Outcomes(made);
    ImportReport again;
    // The export of the entry is imported into the same folder. Had the space been kept, the
    // exported UID would no longer match and a second entry would be made.
    ASSERT_TRUE(Import(ExportAll(), &again)) << fError;
    EXPECT_EQ(again.Count(ImportReport::Outcome::kMade), 0) << Outcomes(again);
    EXPECT_EQ(again.Count(ImportReport::Outcome::kUnchanged), 1) << Outcomes(again);
}

// libical reads a backslash before a character of several bytes as a space and keeps that character's
// other bytes, which are no UTF-8 then: the entry holds valid UTF-8, and knows its item after an export.
TEST_F(ImportTest, ABackslashBeforeAWideCharacterLeavesValidTextThatComesBack)
{
    ImportReport made;
    // The literal is broken after \xbf because a hex escape takes as many digits as follow, and
    // the 0 would become part of it. The UID, the summary and the category each have the backslash
    // before a character of two or three bytes.
    ASSERT_TRUE(Import(Calendar("BEGIN:VEVENT\r\nUID:r\\\xef\xbb\xbf"
                                "0\r\nSUMMARY:caf\\\xc3\xa9\r\n"
                                "CATEGORIES:\\\xe2\x82\xac\r\nDTSTART:20250101T100000Z\r\nEND:VEVENT\r\n"
                                // "\b" becomes a control character, which an export does not write.
                                "BEGIN:VEVENT\r\nUID:s\\bell\r\nSUMMARY:ring\\b\r\nDTSTART:20250101T110000Z\r\n"
                                "END:VEVENT\r\n"),
        &made))
        << fError;
    ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 2) << Outcomes(made);
    for (const ImportReport::Item& item : made.items) {
        const std::string path = item.ref.Path().Std();
        // The second event has no category, so an attribute that is missing is passed over.
        for (const char* name : { "user.ICALENDAR:uid", "user.APPOINTMENT:summary", "user.APPOINTMENT:category" }) {
            const std::optional<std::string> value = GetXattr(path, name);
            if (!value)
                continue;
            // The first four bytes are the type code that precedes the value, not text.
            EXPECT_TRUE(Utf8Text::IsValid(value->substr(4))) << name << ": " << *value;
            // A backspace kept in the UID "s\bell" would be lost in the export, and the item would
            // not be known again below.
            EXPECT_EQ(value->find('\b'), std::string::npos) << name << ": " << *value;
        }
    }
    ImportReport again;
    ASSERT_TRUE(Import(ExportAll(), &again)) << fError;
    EXPECT_EQ(again.Count(ImportReport::Outcome::kMade), 0) << Outcomes(again);
    EXPECT_EQ(again.Count(ImportReport::Outcome::kUnchanged), 2) << Outcomes(again);
}

TEST_F(ImportTest, ItemsThatCannotBeStoredAreSaidAndLeaveNothing)
{
    // ext4 gives all the attributes of one file a block (4 KiB); other file systems take more, and there
    // the large task is made.
    const bool blockLimit = RefusesFiveThousandBytes();
    // These two meet different limits: 5,000 bytes fit into a single attribute but not into ext4's
    // block, while 70,000 are too many for one attribute on any file system.
    const std::string large(5000, 'L');
    const std::string huge(70000, 'H');
    ImportReport report;
    ASSERT_TRUE(Import(
        Calendar("BEGIN:VEVENT\r\nUID:far\r\nDTSTART:00001231T235959Z\r\nDTEND:00010101T010000Z\r\n"
                 "SUMMARY:Too late\r\nEND:VEVENT\r\n"
                 "BEGIN:VTODO\r\nUID:last\r\nDUE:20380119T031407Z\r\nSUMMARY:Just in time\r\nEND:VTODO\r\n"
                 "BEGIN:VTODO\r\nUID:big\r\nSUMMARY:Big\r\nDESCRIPTION:"
            + large + "\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:huge\r\nDESCRIPTION:" + huge
            + "\r\nEND:VTODO\r\n"
              "BEGIN:VEVENT\r\nUID:early\r\nDTSTART:00000101T000000Z\r\nEND:VEVENT\r\n"
              "BEGIN:VEVENT\r\nUID:backwards\r\nDTSTART:20250102T000000Z\r\nDTEND:20250101T000000Z\r\nEND:VEVENT\r\n"),
        &report))
        << fError;
    // The report keeps the order of the components in the calendar, and the indexes below rely on
    // it: far, last, big, huge, early, backwards. An item that cannot be stored does not stop the
    // ones behind it.
    ASSERT_EQ(report.items.size(), 6u) << Outcomes(report);
    using Outcome = ImportReport::Outcome;
    EXPECT_EQ(report.items[0].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[0].message, "DTSTART is in the year 0, before 0001-01-01, the first day an entry can hold");
    EXPECT_EQ(report.items[1].outcome, Outcome::kMade) << Outcomes(report);
    // 03:14:07 on 19 January 2038 is second 2147483647, the largest that fits into 32 bits, so the
    // deadline is still written with 4 bytes.
    EXPECT_EQ(GetXattr(PathOf(report, 1), "user.TASK:deadline"), TypedNumber("TIME", int32_t(INT32_MAX)));
    if (blockLimit) {
        // The 5006 bytes are the 5000 of the description and three each for the summary "Big" and
        // the UID "big": the limit is on the texts of an entry together, not on one of them.
        EXPECT_EQ(report.items[2].outcome, Outcome::kNotStored);
        EXPECT_EQ(report.items[2].message,
            "its texts (5006 bytes) do not fit in the file system's attribute space for one file");
    } else {
        EXPECT_EQ(report.items[2].outcome, Outcome::kMade) << "this file system holds 5,000 bytes";
    }
    EXPECT_EQ(report.items[3].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[3].message,
        "its description (70000 bytes) is larger than a file attribute can hold (65531 bytes)");
    EXPECT_EQ(report.items[4].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[5].outcome, Outcome::kNotStored);
    EXPECT_EQ(report.items[5].message, "it ends before it starts");
    // One task made (two where the large one fits); nothing else in either folder, no appointments folder
    // made for nothing.
    EXPECT_EQ(EntryIndex::List(fFolder.Path().c_str(), CalendarItem::Kind::kTask).size(), blockLimit ? 1u : 2u);
    struct stat info;
    // The three events of this calendar are all refused, so their folder must not exist. The
    // lookup is relative to the working directory.
    EXPECT_NE(lstat("Appointments", &info), 0);
}

TEST_F(ImportTest, AnUpdateThatDoesNotFitLeavesTheEntryAsItWas)
{
    // 5,000 bytes fill ext4's one block for all attributes of a file; 70,000 pass the kernel's 64 KiB for
    // one value anywhere.
    const bool blockLimit = RefusesFiveThousandBytes();
    // Both limits are tried, because they are met at different points: one is the room for a
    // file's attributes together, the other the size of a single value.
    for (size_t size : { size_t(5000), size_t(70000) }) {
        SCOPED_TRACE(size);
        // Where the file system holds 5,000 bytes the import would be a proper update, so there is
        // no refusal to check.
        if (size == 5000 && !blockLimit) {
            std::printf("[ STEP ] 5000 bytes: this file system holds them\n");
            continue;
        }
        // A UID for each size, so that the second round makes an entry of its own and does not
        // update the one from the first.
        const std::string uid = "u" + std::to_string(size);
        ImportReport made;
        ASSERT_TRUE(Import(
            Calendar("BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:Small\r\nCATEGORIES:a,b\r\nEND:VTODO\r\n"), &made))
            << fError;
        ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 1);
        // Taken after the small entry was made. The comparison at the end thus covers its old
        // summary and categories, which the refused update would have replaced.
        const auto before = Snapshot();
        ImportReport update;
        // The summary and the priority would fit; the description does not, and nothing of the update
        // stays.
        ASSERT_TRUE(
            Import(Calendar("BEGIN:VTODO\r\nUID:" + uid + "\r\nSUMMARY:Changed\r\nPRIORITY:1\r\nDESCRIPTION:"
                       + std::string(size, 'x') + "\r\nCATEGORIES:a," + std::string(300, 'c') + "\r\nEND:VTODO\r\n"),
                &update))
            << fError;
        EXPECT_EQ(update.Count(ImportReport::Outcome::kNotStored), 1) << Outcomes(update);
        EXPECT_EQ(Snapshot(), before);
    }
}

// One text that the import has to refuse, and the whole message it has to give. The name is also
// passed as the file's name, so each message begins with it.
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
        { "lone CR", Calendar("BEGIN:VTODO\r\nUID:a\rb\r\nEND:VTODO\r\n"),
            "lone CR:5: a carriage return inside a line, not iCalendar text" },
        { "empty", "", "empty: no VCALENDAR in it" },
        { "not a calendar", "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n",
            "not a calendar:1: BEGIN:VCARD outside of a VCALENDAR" },
        { "bad date", Calendar(good + "BEGIN:VEVENT\r\nUID:d\r\nDTSTART:tomorrow\r\nEND:VEVENT\r\n"),
            "bad date:8: VEVENT: Can't parse as DATE-TIME value in DTSTART property. Removing entire property: "
            "tomorrow" },
        { "calendar junk", "BEGIN:VCALENDAR\r\nPRODIDt-//x//EN\r\n" + good + "END:VCALENDAR\r\n",
            "calendar junk:1: VCALENDAR: Got a data line, but could not find a property name or component begin tag: "
            "PRODIDt-//x//EN" },
        { "no colon", Calendar(good + "BEGIN:VEVENT\r\nUID:d\r\njunk line\r\nEND:VEVENT\r\n"),
            "no colon:8: VEVENT: Got a data line, but could not find a property name or component begin tag: junk "
            "line" },
    };
    // One snapshot serves all the cases, so a case that wrote an entry shows at the comparison
    // behind the loop.
    const auto before = Snapshot();
    for (const Malformed& c : cases) {
        ImportReport report;
        EXPECT_FALSE(Import(c.text, &report, c.name)) << c.name;
        EXPECT_EQ(fError, c.error) << c.name;
        // The report stays empty too: a refused file yields no items, not even for its good part.
        EXPECT_TRUE(report.items.empty()) << c.name;
    }

    // A line of 50 MB.
    ImportReport report;
    // The long line is complete and otherwise valid, so it is refused for its length alone, and
    // the limit of 1 MiB is reached long before its 50 MiB end.
    EXPECT_FALSE(Import(
        Calendar("BEGIN:VTODO\r\nSUMMARY:" + std::string(50 << 20, 'z') + "\r\nEND:VTODO\r\n"), &report, "long"));
    EXPECT_EQ(fError, "long:5: a line longer than 1 MiB");
    EXPECT_EQ(Snapshot(), before);

    // Of several files, one malformed stops them all before anything is written.
    CalendarImport import;
    std::string error;
    EXPECT_TRUE(import.Add("good.ics", Calendar(good), &error)) << error;
    // This file opens a VCALENDAR and never ends it. The import had already accepted good.ics, so
    // the unchanged snapshot also shows that Add() writes no entries by itself.
    EXPECT_FALSE(import.Add("bad.ics", "BEGIN:VCALENDAR\r\n", &error));
    EXPECT_EQ(Snapshot(), before);
}

} // namespace

namespace {

// The value of a time attribute as a number; nothing when it is missing or not a TIME of the width its
// moment needs: 4 bytes within 32 bits, 8 beyond.
std::optional<time_t> TimeOf(const std::string& path, const std::string& name)
{
    std::optional<std::string> value = GetXattr(path, name);
    if (!value || value->compare(0, 4, "TIME") != 0)
        return std::nullopt;
    // Four letters of type code and four bytes of number. The number is copied out with memcpy
    // because nothing aligns it within the string.
    if (value->size() == 8) {
        int32_t seconds = 0;
        memcpy(&seconds, value->data() + 4, sizeof(seconds));
        return seconds;
    }
    int64_t seconds = 0;
    if (value->size() != 12)
        return std::nullopt;
    memcpy(&seconds, value->data() + 4, sizeof(seconds));
    // A value that would fit into 4 bytes but takes 8 counts as wrong, so a comparison with the
    // expected time fails. 2147483647 has to come in 8 bytes with its code, 2147483648 in 12.
    if (seconds >= INT32_MIN && seconds <= INT32_MAX)
        return std::nullopt;
    return seconds;
}

// One row of the table below: a component, the times its entry has to hold, and the time lines its
// export has to show. A row with a notStored message expects a refusal instead.
struct TimeCase {
    const char* what;
    // May begin with a VTIMEZONE, so the kind of the entry is found by searching this text and not
    // from its start.
    std::string component;
    // For a task its deadline (0: none); for an appointment its start and end.
    time_t first = 0;
    time_t second = 0;
    bool allDay = false;
    // The time lines of the export of what was imported, in order.
    std::vector<std::string> exported;
    // Not stored, with this message; the times above are then unused.
    const char* notStored = nullptr;
};

// The UID is the same at each call, so a second import into the same folder finds the first entry.
// Two lines follow BEGIN before the given ones, which matters for line numbers in messages.
std::string Todo(const std::string& lines)
{
    return "BEGIN:VTODO\r\nUID:t\r\nDTSTAMP:20250101T000000Z\r\n" + lines + "END:VTODO\r\n";
}

std::string Event(const std::string& lines)
{
    return "BEGIN:VEVENT\r\nUID:e\r\nDTSTAMP:20250101T000000Z\r\n" + lines + "END:VEVENT\r\n";
}

// Holds a zone called "My Zone" with a fixed offset of +05:30 and no summer time. The system has
// no zone of that name, so 09:00 in it becomes 03:30 UTC only if this definition is used.
const char* const kBerlinZone = "BEGIN:VTIMEZONE\r\nTZID:My Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                                "TZOFFSETFROM:+0530\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

} // namespace

// Follows each time from the calendar to the attribute and out again. A single item with a clock
// time comes back in UTC, an all-day one as plain dates, and a series with its zone, since its
// later occurrences depend on it.
TEST_F(ImportTest, TimesOfEveryFormAreReadAndWrittenBack)
{
    // The floating row needs a local zone two hours ahead of UTC in July: 12:00 has to be stored
    // as 10:00 UTC. DTSTART on 1 March at 09:00 plus P1DT2H gives 2 March at 11:00. DTEND of an
    // all-day event is the day after the last, so one without an end on 29 March runs to the 30th.
    // 20:45:52 on 13 December 1901 is the lowest 32-bit second, so that row has an 8-byte start
    // and a 4-byte end. An EXDATE does not move the start of a series, but one that takes away
    // each occurrence leaves nothing to store.
    const TimeCase cases[] = {
        { "UTC", Todo("DUE:20250301T110000Z\r\n"), UtcTime(2025, 3, 1, 11), 0, false, { "DUE:20250301T110000Z" } },
        { "floating, read in local time", Todo("DUE:20250701T120000\r\n"), UtcTime(2025, 7, 1, 10), 0, false,
            { "DUE:20250701T100000Z" } },
        { "a zone of the system's database", Todo("DUE;TZID=America/New_York:20250110T090000\r\n"),
            UtcTime(2025, 1, 10, 14), 0, false, { "DUE:20250110T140000Z" } },
        { "a zone behind a program's prefix", Todo("DUE;TZID=/mozilla.org/20050126_1/Asia/Tokyo:20250110T090000\r\n"),
            UtcTime(2025, 1, 10, 0), 0, false, { "DUE:20250110T000000Z" } },
        { "a zone of the file, which the system does not know",
            std::string(kBerlinZone) + Todo("DUE;TZID=My Zone:20250110T090000\r\n"), UtcTime(2025, 1, 10, 3, 30), 0,
            false, { "DUE:20250110T033000Z" } },
        { "an all-day task, due at the end of its day", Todo("DUE;VALUE=DATE:20251231\r\n"),
            LocalTime(2025, 12, 31, 23, 59, 59), 0, true, { "DUE;VALUE=DATE:20251231" } },
        { "a start and a duration instead of DUE", Todo("DTSTART:20250301T090000Z\r\nDURATION:P1DT2H\r\n"),
            UtcTime(2025, 3, 2, 11), 0, false, { "DUE:20250302T110000Z" } },
        { "an all-day appointment spans its days",
            Event("DTSTART;VALUE=DATE:20250804\r\nDTEND;VALUE=DATE:20250809\r\n"), LocalTime(2025, 8, 4),
            LocalTime(2025, 8, 9), true, { "DTSTART;VALUE=DATE:20250804", "DTEND;VALUE=DATE:20250809" } },
        { "an all-day appointment without an end lasts its day", Event("DTSTART;VALUE=DATE:20250329\r\n"),
            LocalTime(2025, 3, 29), LocalTime(2025, 3, 30), true,
            { "DTSTART;VALUE=DATE:20250329", "DTEND;VALUE=DATE:20250330" } },
        { "a duration instead of DTEND", Event("DTSTART:20250301T090000Z\r\nDURATION:PT45M\r\n"),
            UtcTime(2025, 3, 1, 9), UtcTime(2025, 3, 1, 9, 45), false,
            { "DTSTART:20250301T090000Z", "DTEND:20250301T094500Z" } },
        { "a series runs from its DTSTART in its zone, whatever its EXDATEs take",
            Event("DTSTART;TZID=Europe/Berlin:20250303T100000\r\nDTEND;TZID=Europe/Berlin:20250303T110000\r\n"
                  "RRULE:FREQ=DAILY;COUNT=5\r\nEXDATE;TZID=Europe/Berlin:20250303T100000,20250304T100000\r\n"),
            UtcTime(2025, 3, 3, 9), UtcTime(2025, 3, 3, 10), false,
            { "DTSTART;TZID=Europe/Berlin:20250303T100000", "DTEND;TZID=Europe/Berlin:20250303T110000" } },
        { "an RDATE before the start",
            Event("DTSTART:20250310T100000Z\r\nDTEND:20250310T120000Z\r\n"
                  "RDATE:20250301T080000Z\r\n"),
            UtcTime(2025, 3, 10, 10), UtcTime(2025, 3, 10, 12), false,
            { "DTSTART:20250310T100000Z", "DTEND:20250310T120000Z" } },
        { "an unknown zone", Todo("DUE;TZID=Nowhere/Special:20250110T090000\r\n"), 0, 0, false, {},
            "DUE is in the time zone \"Nowhere/Special\", which neither the file nor the system knows" },
        // Past and before 32 bits, as far as four-digit years go.
        { "past 2038", Todo("DUE:20400101T000000Z\r\n"), UtcTime(2040, 1, 1), 0, false, { "DUE:20400101T000000Z" } },
        { "the last second of 32 bits and the one after it",
            Event("DTSTART:20380119T031407Z\r\nDTEND:20380119T031408Z\r\n"), 2147483647LL, 2147483648LL, false,
            { "DTSTART:20380119T031407Z", "DTEND:20380119T031408Z" } },
        { "1901 and 1900", Event("DTSTART:19000101T000000Z\r\nDTEND:19011213T204552Z\r\n"), UtcTime(1900, 1, 1),
            UtcTime(1901, 12, 13, 20, 45, 52), false, { "DTSTART:19000101T000000Z", "DTEND:19011213T204552Z" } },
        { "years 1 and 9999", Event("DTSTART:00010101T000000Z\r\nDTEND:99991231T235959Z\r\n"), UtcTime(1, 1, 1),
            UtcTime(9999, 12, 31, 23, 59, 59), false, { "DTSTART:00010101T000000Z", "DTEND:99991231T235959Z" } },
        { "a series past 2038, its first occurrence taken away",
            Event("DTSTART:20400228T100000Z\r\nDTEND:20400228T110000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                  "EXDATE:20400228T100000Z\r\n"),
            UtcTime(2040, 2, 28, 10), UtcTime(2040, 2, 28, 11), false,
            { "DTSTART:20400228T100000Z", "DTEND:20400228T110000Z" } },
        { "a day in 9999", Todo("DUE;VALUE=DATE:99991231\r\n"), LocalTime(9999, 12, 31, 23, 59, 59), 0, true,
            { "DUE;VALUE=DATE:99991231" } },
        { "before year 1", Todo("DUE:00001231T120000Z\r\n"), 0, 0, false, {},
            "DUE is in the year 0, before 0001-01-01, the first day an entry can hold" },
        { "every occurrence taken away",
            Event("DTSTART:20250301T100000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                  "EXDATE:20250301T100000Z\r\nEXDATE:20250302T100000Z\r\n"),
            0, 0, false, {}, "every occurrence of it is taken away by its EXDATE" },
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each row, since the rows share their UIDs and would otherwise update
        // each other's entries.
        TempFolder folder;
        ImportReport report;
        ASSERT_TRUE(Import(Calendar(c.component), &report, "times.ics", folder.Path())) << fError;
        ASSERT_EQ(report.items.size(), 1u);
        const ImportReport::Item& item = report.items[0];
        if (c.notStored != nullptr) {
            EXPECT_EQ(item.outcome, ImportReport::Outcome::kNotStored) << ImportReport::Describe(item);
            EXPECT_EQ(item.message, c.notStored);
            EXPECT_EQ(Snapshot(folder.Path()).size(), 2u) << "nothing but the two (missing) folders";
            continue;
        }
        ASSERT_EQ(item.outcome, ImportReport::Outcome::kMade) << ImportReport::Describe(item);
        const std::string path = item.ref.Path().Std();
        const bool task = c.component.find("BEGIN:VTODO") != std::string::npos;
        if (task) {
            // The optional is compared with a plain number, so a missing attribute or one of the
            // wrong width differs from any expected time.
            EXPECT_EQ(TimeOf(path, "user.TASK:deadline"), c.first);
        } else {
            EXPECT_EQ(TimeOf(path, "user.APPOINTMENT:start"), c.first);
            EXPECT_EQ(TimeOf(path, "user.APPOINTMENT:end"), c.second);
        }
        // Whether the flag is present is what counts here; an entry with clock times has to be
        // without it.
        EXPECT_EQ(GetXattr(path, "user.ICALENDAR:all_day").has_value(), c.allDay);

        std::vector<std::string> times;
        std::istringstream lines(ExportAll(folder.Path()));
        // Set from the first letter of the marker line: the B of BEGIN turns it on, the E of END
        // off. Without it, the DTSTART lines of a zone's rules would be taken for those of the
        // event.
        bool inZone = false;
        for (std::string line; std::getline(lines, line);) {
            // getline() splits at the line feed and leaves the carriage return of the CRLF on the
            // line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A series' VTIMEZONE has times of its own.
            if (line == "BEGIN:VTIMEZONE" || line == "END:VTIMEZONE")
                inZone = line[0] == 'B';
            if (inZone)
                continue;
            // Just the beginning is compared, so that parameters such as ;VALUE=DATE and ;TZID=
            // stay in the line and are checked too.
            if (line.rfind("DUE", 0) == 0 || line.rfind("DTSTART", 0) == 0 || line.rfind("DTEND", 0) == 0)
                times.push_back(line);
        }
        EXPECT_EQ(times, c.exported);
    }
}

TEST_F(ImportTest, FoldedLongAndMarkedUpTextArrivesWhole)
{
    // Folds at odd places, inside a UTF-8 sequence too; a long line that no one folded; a byte order mark;
    // escaped commas, semicolons and backslashes; blanks after BEGIN and END.
    const std::string greek = "Σύσκεψη";
    // A Greek letter takes two bytes, so the first three bytes are one letter and half of the
    // next. The line break falls between the halves, which means that lines have to be joined as
    // bytes before the text is checked as UTF-8.
    const std::string foldedGreek = greek.substr(0, 3) + "\r\n " + greek.substr(3);
    // Within ext4's attribute space of one file (a block), with the other texts.
    const std::string longText(3000, 'w');
    ImportReport report;
    // The property name SUMMARY is folded as well, and one fold begins with a tab. The second
    // CATEGORIES is in lower case, and the colon inside its quoted parameter must not be taken for
    // the start of the value.
    ASSERT_TRUE(Import("\xEF\xBB\xBF"
            + Calendar("BEGIN:VTODO \r\nUID:fold\r\nSUM\r\n MARY:" + foldedGreek
                + " a\\, b\\; c \\\\ d\r\nDESCRIPTION:" + longText
                + "\r\nCATEGORIES:Tag\\,1,\r\n\tTag 2\r\ncategories;X-A=\"p:q\":a\\;b,c\\\\,d\r\nEND:VTODO\t\r\n"),
        &report))
        << fError;
    ASSERT_EQ(report.items.size(), 1u);
    ASSERT_EQ(report.items[0].outcome, ImportReport::Outcome::kMade) << ImportReport::Describe(report.items[0]);
    const std::string path = PathOf(report, 0);
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText(greek + " a, b; c \\ d"));
    EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText(longText));
    EXPECT_EQ(GetXattr(path, "user.TASK:category"), TypedText("Tag,1"));
    EXPECT_EQ(GetXattr(path, "user.ICALENDAR:categories"), TypedText("Tag 2,a\\;b,c\\\\,d"));
}

TEST_F(ImportTest, TheReportSaysWhatBecameOfEachItem)
{
    ImportReport report;
    ASSERT_TRUE(Import(
        Calendar(Todo("SUMMARY:Call\\nAna\r\nCATEGORIES:Work\r\n")
            + "BEGIN:VJOURNAL\r\nUID:j\r\nSUMMARY:Ideas\r\nEND:VJOURNAL\r\n"
            + Event("SUMMARY:Early\r\nDTSTART:00000101T000000Z\r\n") + "BEGIN:X-THING\r\nX-A:1\r\nEND:X-THING\r\n"),
        &report, "work.ics"))
        << fError;
    ASSERT_EQ(report.items.size(), 4u);
    // The summary has a line break, which is shown as a space so that the description of an item
    // stays one line.
    EXPECT_EQ(ImportReport::Describe(report.items[0]), "work.ics:4: VTODO \"Call Ana\": made " + PathOf(report, 0));
    EXPECT_EQ(ImportReport::Describe(report.items[1]),
        "work.ics:10: VJOURNAL \"Ideas\": skipped: journal entries are not kept");
    EXPECT_EQ(ImportReport::Describe(report.items[2]),
        "work.ics:14: VEVENT \"Early\": not stored: DTSTART is in the year 0, before 0001-01-01, the first day an "
        "entry can hold");
    // This component has no SUMMARY, so no quoted title appears between its name and the outcome.
    EXPECT_EQ(
        ImportReport::Describe(report.items[3]), "work.ics:20: X-THING: skipped: X-THING components are not kept");
    EXPECT_EQ(report.Summary(), "1 made, 0 updated, 0 unchanged, 2 skipped, 1 not stored");
    EXPECT_EQ(report.Categories(), std::vector<BString> { BString("Work") });

    ImportReport again;
    // The entry holds a line break where this summary has a space. The two therefore differ and
    // the entry is updated, although both are described by the same title.
    ASSERT_TRUE(Import(Calendar(Todo("SUMMARY:Call Ana\r\n")), &again, "work.ics")) << fError;
    EXPECT_EQ(ImportReport::Describe(again.items[0]), "work.ics:4: VTODO \"Call Ana\": updated " + PathOf(report, 0));
}

TEST_F(ImportTest, CalendarFilesAreFoundThroughLinksAndPipes)
{
    const std::string calendar = Calendar(Todo("SUMMARY:From a file\r\n"));
    const std::string file = fFolder / "plain.ics";
    ASSERT_TRUE(std::ofstream(file, std::ios::binary).write(calendar.data(), calendar.size()).good());
    ASSERT_EQ(symlink(file.c_str(), (fFolder / "link.ics").c_str()), 0);
    ASSERT_EQ(mkfifo((fFolder / "pipe.ics").c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, so this cannot run on the thread that calls
    // AddFile(). It uses the calendar by reference, which join() keeps valid.
    std::thread writer([&] { std::ofstream(fFolder / "pipe.ics", std::ios::binary) << calendar; });

    for (const char* name : { "plain.ics", "link.ics", "pipe.ics" }) {
        // A new import for each name, so that the count of 1 belongs to this file alone.
        CalendarImport import(fFolder.Path());
        std::string error;
        EXPECT_TRUE(import.AddFile((fFolder / name).c_str(), &error)) << name << ": " << error;
        EXPECT_EQ(import.PendingCount(), 1u) << name;
    }
    // The writer ends once something has read the pipe, so pipe.ics has to stay in the list above,
    // or this would wait forever.
    writer.join();

    // /dev/zero yields bytes without end, so it has to be refused for what it is and not after
    // reading it whole. The missing file's message ends in the system's own text for the error.
    const std::pair<std::string, std::string> refused[] = {
        { fFolder / "missing.ics", fFolder / "missing.ics: No such file or directory" },
        { fFolder.Path(), fFolder.Path() + ": a folder, not a calendar file" },
        { "/dev/zero", "/dev/zero: not a calendar file" },
    };
    for (const auto& [path, message] : refused) {
        CalendarImport import(fFolder.Path());
        std::string error;
        EXPECT_FALSE(import.AddFile(path.c_str(), &error)) << path;
        EXPECT_EQ(error, message);
    }
}

TEST_F(ImportTest, AnEntryMovedIntoASubfolderIsStillTheOneItsUidNames)
{
    ImportReport made;
    ASSERT_TRUE(Import(Calendar(Todo("SUMMARY:Old\r\n")), &made)) << fError;
    ASSERT_EQ(made.Count(ImportReport::Outcome::kMade), 1);
    ASSERT_EQ(mkdir((fFolder / "Tasks/Work").c_str(), 0755), 0);
    // Both the folder and the file's name change, so the UID attribute, which moves along with the
    // file, is what is left to recognize the entry by.
    const std::string moved = fFolder / "Tasks/Work/renamed";
    ASSERT_EQ(rename(PathOf(made, 0).c_str(), moved.c_str()), 0);

    ImportReport again;
    ASSERT_TRUE(Import(Calendar(Todo("SUMMARY:New\r\n")), &again)) << fError;
    ASSERT_EQ(again.Count(ImportReport::Outcome::kUpdated), 1) << ImportReport::Describe(again.items[0]);
    // The update has to go to the new place and not bring back a file at the old one.
    EXPECT_EQ(PathOf(again, 0), moved);
    EXPECT_EQ(GetXattr(moved, "user.TASK:summary"), TypedText("New"));
    EXPECT_EQ(EntryIndex::List(fFolder.Path().c_str(), CalendarItem::Kind::kTask).size(), 1u);
    // The export has to look into subfolders as well, or the moved task would drop out of the
    // calendar.
    EXPECT_NE(ExportAll().find("SUMMARY:New"), std::string::npos);
}
