/*
 * Checks how EntryReader::Read turns the extended attributes of one file into an EntryRow. The
 * tests write a file through the fixture, sometimes damage or replace an attribute, read it back
 * and compare the result code, the values and the masks of fields read and fields not in UTF-8.
 * The result code tells whether the path is an entry at all, while the masks tell which values can
 * be relied on. The later tests cover paths that are no entries and show that reading leaves the
 * file as it was.
 */
#include "CatalogFixture.h"

#include "catalog/EntryReader.h"

#include <sys/stat.h>

namespace {

class EntryReaderTest : public CatalogFixture { };

// Holds a file's status change time to the nanosecond. The system moves it whenever an attribute
// is set, even to the same value, so two equal times around a read show that nothing was written.
struct ctime_of {
    explicit ctime_of(const std::string& path)
    {
        struct stat info;
        // EXPECT rather than ASSERT, since an ASSERT returns from the function, which a
        // constructor does not allow.
        EXPECT_EQ(lstat(path.c_str(), &info), 0);
        value = info.st_ctim;
    }
    bool operator==(const ctime_of& other) const
    {
        return value.tv_sec == other.value.tv_sec && value.tv_nsec == other.value.tv_nsec;
    }
    struct timespec value;
};

} // namespace

TEST_F(EntryReaderTest, ReadsATaskAndAnAppointment)
{
    std::string task = MakeTask("1", "Buy milk", 3, 40, 1700000000, "Home", "two litres");
    EntryRow row;
    ASSERT_EQ(EntryReader::Read(task.c_str(), &row), READ_ENTRY);
    EXPECT_EQ(row.path, BString(task));
    EXPECT_EQ(row.kind, ENTRY_TASK);
    EXPECT_EQ(row.priority, 3u);
    EXPECT_EQ(row.status, 40u);
    EXPECT_EQ(row.deadline, 1700000000);
    EXPECT_EQ(row.summary, BString("Buy milk"));
    EXPECT_EQ(row.description, BString("two litres"));
    EXPECT_EQ(row.category, BString("Home"));
    // Compared as a whole mask, so a bit set for a field that a task does not have, such as
    // FIELD_START, fails too.
    EXPECT_EQ(row.fieldsRead,
        uint32(FIELD_PRIORITY | FIELD_STATUS | FIELD_DEADLINE | FIELD_SUMMARY | FIELD_DESCRIPTION | FIELD_CATEGORY));
    EXPECT_EQ(row.fieldsNotUtf8, 0u);

    std::string appointment = MakeAppointment("2", "Dentist", 1700000000, 1700003600, "Health");
    // The row still holds the task from above. The last check below shows that a read drops the
    // marks of an earlier one.
    ASSERT_EQ(EntryReader::Read(appointment.c_str(), &row), READ_ENTRY);
    EXPECT_EQ(row.kind, ENTRY_APPOINTMENT);
    EXPECT_EQ(row.start, 1700000000);
    EXPECT_EQ(row.end, 1700003600);
    EXPECT_EQ(row.summary, BString("Dentist"));
    EXPECT_EQ(row.category, BString("Health"));
    EXPECT_TRUE(row.Has(FIELD_START) && row.Has(FIELD_END));
    EXPECT_FALSE(row.Has(FIELD_PRIORITY));
}

// Damaged attributes: what can be read is, the rest stays empty and unmarked.
TEST_F(EntryReaderTest, DamagedAttributesGiveWhatCanBeRead)
{
    // One attribute replaced in an otherwise good task. An attribute is a type code of four bytes
    // followed by the data. The code itself is not held against the field: "ULNG" gives a priority
    // and "RAWT" a category. What matters is whether the data has a usable length.
    struct Case {
        const char* what;
        std::string attribute;
        // The raw bytes, code included. Values with a NUL inside are built with an explicit
        // length, since a plain literal would end at the first one: "CSTRab", NUL, "cd", NUL makes
        // 10 bytes.
        std::string value;
        entry_field field;
        bool read;
        // An unread field is expected to be 0 or empty. The time 253402300800 is the first second
        // of the year 10000 in UTC, so it is just out of range, while -62135596800, the start of
        // the year 1, is still read.
        int64_t number; // for numbers
        std::string text; // for texts
    } cases[] = {
        { "truncated number", "user.TASK:deadline", std::string("TIME\x01\x02", 6), FIELD_DEADLINE, false, 0, "" },
        // Times have two widths: 4 bytes and 8 (past 32 bits); any other, or a year past 9999, is damaged.
        { "time of 8 bytes past 2038", "user.TASK:deadline", TypedNumber("TIME", int64_t(2219479200)), FIELD_DEADLINE,
            true, 2219479200, "" },
        { "time of 8 bytes in year 1", "user.TASK:deadline", TypedNumber("TIME", int64_t(-62135596800)), FIELD_DEADLINE,
            true, -62135596800, "" },
        { "time of 8 bytes within 32 bits", "user.TASK:deadline", TypedNumber("TIME", int64_t(-5)), FIELD_DEADLINE,
            true, -5, "" },
        { "time of 8 bytes past 9999", "user.TASK:deadline", TypedNumber("TIME", int64_t(253402300800)), FIELD_DEADLINE,
            false, 0, "" },
        { "time of 6 bytes", "user.TASK:deadline", std::string("TIME\x01\x02\x03\x04\x05\x06", 10), FIELD_DEADLINE,
            false, 0, "" },
        { "time of 12 bytes", "user.TASK:deadline", std::string("TIME") + std::string(12, '\x01'), FIELD_DEADLINE,
            false, 0, "" },
        { "type code only", "user.TASK:priority", "LONG", FIELD_PRIORITY, false, 0, "" },
        { "shorter than a type code", "user.TASK:status", "SH", FIELD_STATUS, false, 0, "" },
        { "number stored as text", "user.TASK:priority", TypedText("3"), FIELD_PRIORITY, false, 0, "" },
        { "number of another type, same width", "user.TASK:priority", TypedNumber("ULNG", uint32_t(2)), FIELD_PRIORITY,
            true, 2, "" },
        { "a longer number is cut as the records cut it", "user.TASK:status", TypedNumber("LONG", int32_t(100)),
            FIELD_STATUS, true, 100, "" },
        { "text without its NUL", "user.TASK:summary", "CSTRabc", FIELD_SUMMARY, true, 0, "abc" },
        { "text up to its first NUL", "user.TASK:summary", std::string("CSTRab\0cd\0", 10), FIELD_SUMMARY, true, 0,
            "ab" },
        { "text of another type", "user.TASK:category", std::string("RAWTWork\0", 9), FIELD_CATEGORY, true, 0, "Work" },
        { "text shorter than a type code", "user.TASK:summary", "CS", FIELD_SUMMARY, false, 0, "" },
        { "text too large for the first buffer", "user.TASK:description", TypedText(std::string(2000, 'x')),
            FIELD_DESCRIPTION, true, 0, std::string(2000, 'x') },
    };
    for (const Case& c : cases) {
        // Each case starts from a task with all six of its fields in place. The count of marks at
        // the end is therefore 6 when the replaced value can be read and 5 when it cannot, and any
        // other number means the damage has spread.
        std::string path = MakeTask("damaged", "Summary", 1, 50, 1700000000, "Cat", "Text");
        ASSERT_TRUE(SetXattr(path, c.attribute, c.value)) << c.what;
        EntryRow row;
        // A damaged field does not make the read fail. The file is still an entry and only the
        // mark is missing.
        ASSERT_EQ(EntryReader::Read(path.c_str(), &row), READ_ENTRY) << c.what;
        EXPECT_EQ(row.Has(c.field), c.read) << c.what;
        switch (c.field) {
        case FIELD_DEADLINE:
            EXPECT_EQ(row.deadline, c.number) << c.what;
            break;
        case FIELD_PRIORITY:
            EXPECT_EQ(row.priority, c.number) << c.what;
            break;
        case FIELD_STATUS:
            EXPECT_EQ(row.status, c.number) << c.what;
            break;
        case FIELD_SUMMARY:
            EXPECT_EQ(row.summary.Std(), c.text) << c.what;
            break;
        case FIELD_DESCRIPTION:
            EXPECT_EQ(row.description.Std(), c.text) << c.what;
            break;
        case FIELD_CATEGORY:
            EXPECT_EQ(row.category.Std(), c.text) << c.what;
            break;
        default:
            break;
        }
        // The other fields are untouched by the damage.
        EXPECT_EQ(__builtin_popcount(row.fieldsRead), c.read ? 6 : 5) << c.what;
        // The next case uses the same name and must not find this one's attribute.
        unlink(path.c_str());
    }
}

TEST_F(EntryReaderTest, MissingAttributesLeaveTheirFieldsUnread)
{
    // Has the type and nothing else. The type alone makes it an entry, so the read succeeds with
    // an empty mask.
    const std::string path = WriteEntryFile(PathOf("bare"), "text/task");
    EntryRow row;
    ASSERT_EQ(EntryReader::Read(path.c_str(), &row), READ_ENTRY);
    EXPECT_EQ(row.fieldsRead, 0u);
    EXPECT_EQ(row.summary, BString(""));
}

TEST_F(EntryReaderTest, TextThatIsNotUtf8IsKeptAsStoredAndMarked)
{
    // The byte E9 is "é" in Latin-1, but in UTF-8 it opens a longer sequence that does not follow
    // here. The bytes come back unchanged, and only the summary is marked, not the valid category.
    std::string path = MakeTask("latin1", "caf\xe9", 1, 0, 0, "ok");
    EntryRow row;
    ASSERT_EQ(EntryReader::Read(path.c_str(), &row), READ_ENTRY);
    EXPECT_EQ(row.summary, BString("caf\xe9"));
    EXPECT_EQ(row.fieldsNotUtf8, uint32(FIELD_SUMMARY));
}

TEST_F(EntryReaderTest, TheTypeDecidesAndOnlyOurTwoAreEntries)
{
    // Upper case, a trailing NUL and a trailing newline are accepted. The rest must match in full:
    // "text/taskx" begins with a valid type and is still refused.
    struct Case {
        std::string type;
        entry_read expected;
    } cases[] = {
        { "text/task", READ_ENTRY },
        { std::string("text/task\0", 10), READ_ENTRY },
        { "text/appointment\n", READ_ENTRY },
        { "Text/Task", READ_ENTRY },
        { "text/plain", READ_NOT_AN_ENTRY },
        { "text/taskx", READ_NOT_AN_ENTRY },
        { "", READ_NOT_AN_ENTRY },
        { std::string(300, 'x'), READ_NOT_AN_ENTRY },
    };
    for (const Case& c : cases) {
        std::string path = MakeEmpty("typed");
        ASSERT_TRUE(SetXattr(path, "user.mime_type", c.type));
        EntryRow row;
        EXPECT_EQ(EntryReader::Read(path.c_str(), &row), c.expected) << c.type;
    }
    EntryRow row;
    EXPECT_EQ(EntryReader::Read(MakeEmpty("untyped").c_str(), &row), READ_NOT_AN_ENTRY);
    // A path that is not there has a result of its own, apart from a file or folder that exists
    // but is no entry.
    EXPECT_EQ(EntryReader::Read(PathOf("missing").c_str(), &row), READ_GONE);
    EXPECT_EQ(EntryReader::Read(Folder().c_str(), &row), READ_NOT_AN_ENTRY);
}

TEST_F(EntryReaderTest, LinksAreNotFollowedAndFifosDoNotBlock)
{
    // The link points to a good task, so a reader that followed it would return READ_ENTRY.
    std::string task = MakeTask("task", "Real");
    ASSERT_EQ(symlink(task.c_str(), PathOf("link").c_str()), 0);
    // Opening a FIFO for reading normally waits for a writer. None ever comes here, so a reader
    // that did so would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0644), 0);
    EntryRow row;
    EXPECT_EQ(EntryReader::Read(PathOf("link").c_str(), &row), READ_NOT_AN_ENTRY);
    EXPECT_EQ(EntryReader::Read(PathOf("fifo").c_str(), &row), READ_NOT_AN_ENTRY);
}

TEST_F(EntryReaderTest, ReadingNeverWrites)
{
    std::string path = MakeTask("1", "Read me", 1, 0, 0, "", "");
    // Two bytes, too short even for a type code, so that a reader that repaired or removed damaged
    // values would be noticed.
    ASSERT_TRUE(SetXattr(path, "user.TASK:deadline", "TI"));
    // Taken after the last write of the setup, as SetXattr itself moves the time.
    ctime_of before(path);
    std::vector<std::string> names = ListXattrs(path);
    EntryRow row;
    ASSERT_EQ(EntryReader::Read(path.c_str(), &row), READ_ENTRY);
    EXPECT_TRUE(ctime_of(path) == before) << "no attribute was written";
    EXPECT_EQ(ListXattrs(path), names);
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), std::string("TI"));
}
