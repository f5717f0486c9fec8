/*
 * Checks that times keep their value and take the right storage width, four or eight bytes, on
 * both sides of the 32-bit limit in January 2038. The tests run the command line program and then
 * read the extended attributes of the files it wrote, so they see the stored bytes as well as the
 * printed text. One test takes appointments through creation, listing, export and import; the
 * other changes a single task's deadline in place.
 */
#include "tests/programs/wendlow-cli/CliFixture.h"
#include "tests/support/Files.h"
#include "tests/support/Xattr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

namespace {

class TimeRangeTest : public CliFixture {
protected:
    // The one file in folder's Appointments, or empty.
    static std::string OnlyAppointment(const std::string& folder)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir((folder + "/Appointments").c_str())) {
            while (dirent* item = readdir(dir)) {
                if (item->d_name[0] != '.')
                    names.push_back(item->d_name);
            }
            closedir(dir);
        }
        // No file and several files both give an empty string, so the caller's check for empty
        // also catches a stray second appointment.
        return names.size() == 1 ? folder + "/Appointments/" + names[0] : std::string();
    }

    // The stored seconds of a TIME attribute and its data's width; width 0 when it is no TIME.
    static time_t StoredTime(const std::string& path, const char* name, size_t* width)
    {
        *width = 0;
        const std::optional<std::string> value = GetXattr(path, name);
        // A missing attribute and a stored time of zero both return 0; only width tells them
        // apart.
        if (!value || value->compare(0, 4, "TIME") != 0)
            return 0;
        *width = value->size() - 4;
        // The number follows the four-byte tag and is copied out, as its address need not be
        // aligned. The signed type keeps times before 1970 negative when widened. Any width other
        // than 4 or 8 is reported with 0 seconds.
        if (*width == 4) {
            int32_t seconds;
            memcpy(&seconds, value->data() + 4, 4);
            return seconds;
        }
        int64_t seconds = 0;
        if (*width == 8)
            memcpy(&seconds, value->data() + 4, 8);
        return seconds;
    }
};

// An appointment made at each moment is stored in the width it needs, and listed, shown, exported and
// imported back into another folder with the same bytes.
TEST_F(TimeRangeTest, AppointmentsOfEveryYearGoThroughEveryCommand)
{
    struct Row {
        const char* start; // as typed, local time (Europe/Berlin)
        time_t seconds;
        size_t width;
        const char* exported; // the export's DTSTART line
    };
    // The third and fourth rows are one second apart: 2147483647 is the largest signed 32-bit
    // value, so the next second needs eight bytes. The year 1900 needs them too, as it lies below
    // the 32-bit minimum in December 1901. Berlin is two hours ahead of UTC in May and one in
    // winter, so 10:00 is exported as 08:00 or 09:00.
    const Row rows[] = {
        { "2040-05-01T10:00", Local(2040, 5, 1, 10, 0, 0), 8, "DTSTART:20400501T080000Z" },
        { "2030-05-01T10:00", Local(2030, 5, 1, 10, 0, 0), 4, "DTSTART:20300501T080000Z" },
        { "2038-01-19T04:14:07", 2147483647, 4, "DTSTART:20380119T031407Z" },
        { "2038-01-19T04:14:08", 2147483648LL, 8, "DTSTART:20380119T031408Z" },
        { "1900-01-01T10:00", Local(1900, 1, 1, 10, 0, 0), 8, "DTSTART:19000101T090000Z" },
        { "9999-12-31T20:00", Local(9999, 12, 31, 20, 0, 0), 8, "DTSTART:99991231T190000Z" },
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.start);
        // Each row has folders of its own because OnlyAppointment accepts just one file.
        const std::string folder = fTemp.Path() + "/made" + std::to_string(index);
        const std::string restored = fTemp.Path() + "/restored" + std::to_string(index);
        index++;
        TestProcess::Outcome made
            = Run({ "--folder", folder, "new", "appointment", std::string("start=") + row.start, "summary=Far" });
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string path = OnlyAppointment(folder);
        ASSERT_FALSE(path.empty());
        size_t width = 0;
        EXPECT_EQ(StoredTime(path, "user.APPOINTMENT:start", &width), row.seconds);
        EXPECT_EQ(width, row.width);
        // With no end given, it is an hour after the start. For the start 2147483647 that is
        // 2147487247, past the 32-bit limit, so one appointment can hold times of two widths.
        EXPECT_EQ(StoredTime(path, "user.APPOINTMENT:end", &width), row.seconds + 3600);

        // Seconds as typed: the command line's own form, in four digits.
        std::string shown = row.start;
        // A start typed without seconds has 16 characters, as in 2040-05-01T10:00.
        if (shown.size() == 16)
            shown += ":00";
        TestProcess::Outcome list = Run({ "--folder", folder, "list", "appointments" });
        ASSERT_EQ(list.status, 0) << list.err;
        // Searching backwards from position 0 can match only there, so this asks whether the
        // output begins with the time.
        EXPECT_EQ(list.out.rfind(shown + "\t", 0), 0u) << list.out;
        TestProcess::Outcome show = Run({ "show", path });
        EXPECT_NE(show.out.find("start: " + shown + "\n"), std::string::npos) << show.out;
        TestProcess::Outcome json = Run({ "--folder", folder, "list", "--json" });
        EXPECT_NE(json.out.find("\"start\":\"" + shown), std::string::npos) << json.out;

        // Every row exports to the same path, so an export has to replace the file: events left
        // from earlier rows would be imported as well.
        const std::string calendar = fTemp.Path() + "/out.ics";
        TestProcess::Outcome exported = Run({ "--folder", folder, "export", "-o", calendar });
        ASSERT_EQ(exported.status, 0) << exported.err;
        EXPECT_NE(ReadFile(calendar).value_or("").find(std::string(row.exported) + "\r\n"), std::string::npos)
            << ReadFile(calendar).value_or("");
        TestProcess::Outcome imported = Run({ "--folder", restored, "import", calendar });
        ASSERT_EQ(imported.status, 0) << imported.err;
        const std::string back = OnlyAppointment(restored);
        ASSERT_FALSE(back.empty()) << imported.out;
        // Whole attributes are compared, tag and number, so a changed width fails even where the
        // time is equal.
        EXPECT_EQ(GetXattr(back, "user.APPOINTMENT:start"), GetXattr(path, "user.APPOINTMENT:start"));
        EXPECT_EQ(GetXattr(back, "user.APPOINTMENT:end"), GetXattr(path, "user.APPOINTMENT:end"));
    }
}

// set moves a time across 2038 and back: its width follows; what set does not name keeps its bytes.
TEST_F(TimeRangeTest, SetGivesATimeTheWidthItNeedsAndLeavesTheOthersAlone)
{
    const std::string path = New({ "task", "summary=Renew", "deadline=2037-12-31T23:00" });
    ASSERT_FALSE(path.empty());
    size_t width = 0;
    EXPECT_EQ(StoredTime(path, "user.TASK:deadline", &width), Local(2037, 12, 31, 23, 0, 0));
    EXPECT_EQ(width, 4u);
    ASSERT_EQ(Run({ "set", path, "deadline=2040-02-29T12:00" }).status, 0);
    EXPECT_EQ(StoredTime(path, "user.TASK:deadline", &width), Local(2040, 2, 29, 12, 0, 0));
    EXPECT_EQ(width, 8u);
    EXPECT_NE(Run({ "show", path }).out.find("deadline: 2040-02-29T12:00:00\n"), std::string::npos);
    ASSERT_EQ(Run({ "set", path, "summary=Renew passport" }).status, 0);
    // The cast sets the width expected: changing the summary must leave the deadline in its eight
    // bytes.
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), TypedNumber("TIME", int64_t(Local(2040, 2, 29, 12, 0, 0))));
    // Back below the limit, the deadline shrinks to four bytes: the width follows the new value,
    // not the one stored before.
    ASSERT_EQ(Run({ "set", path, "deadline=2030-01-01T09:00" }).status, 0);
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), TypedNumber("TIME", int32_t(Local(2030, 1, 1, 9, 0, 0))));

    // This is the day before the earliest one allowed. The refusal must quote the date as typed,
    // and the stored deadline must stay as it was.
    TestProcess::Outcome refused = Run({ "set", path, "deadline=0000-12-31" });
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err,
        "wendlow-cli: " + path
            + ": deadline: 0000-12-31 is out of the range entries can hold (0001-01-01 to 9999-12-31)\n");
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), TypedNumber("TIME", int32_t(Local(2030, 1, 1, 9, 0, 0))));
}

} // namespace
