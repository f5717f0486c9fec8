/*
 * Checks how a record's save moves a repeating task on, by reading the raw attributes left on the
 * file. A helper saves a task with a weekly rule, reloads it and leaves its path in the fixture;
 * the tests then set the status to 100, save again and compare the bytes with values built by the
 * small encoders. Other tests cover the stamp text that the done and upcoming lists are made of,
 * and an appointment whose series attributes have to survive an unrelated edit.
 */
#include "entries/Appointment.h"
#include "entries/SeriesStamp.h"
#include "entries/Task.h"
#include "tests/lib/entries/EntryFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// What the windows and the browser's Mark Done do to a repeating task: the record's own save, without
// the expander, takes the next occurrence from the ones its file keeps.
namespace {

// The stored form of a text: a four-letter type tag, the characters, then a NUL that counts as
// part of the value. The NUL is appended as a one-character string because a plain "\0" literal
// would add nothing.
std::string Text(const std::string& text)
{
    return "CSTR" + text + std::string(1, '\0');
}

// The tag followed by four raw bytes in the machine's own order. The cast narrows, so the moment
// must fit in 32 bits.
std::string Time32(time_t when)
{
    const int32_t narrow = static_cast<int32_t>(when);
    return "TIME" + std::string(reinterpret_cast<const char*>(&narrow), 4);
}

// The eight-byte form, for moments past INT32_MAX.
std::string Time64(time_t when)
{
    const int64_t wide = when;
    return "TIME" + std::string(reinterpret_cast<const char*>(&wide), 8);
}

class SeriesTaskTest : public EntryFixture {
protected:
    // A repeating task saved by a record, as wendlow-cli makes one, loaded again from its file.
    std::unique_ptr<Task> Saved(time_t deadline, const std::vector<time_t>& upcoming, const std::string& done = "")
    {
        Task task;
        task.SetSummary("Water the plants");
        task.SetStatus(30);
        task.SetDeadline(deadline);
        SeriesFields series;
        series.rule = "FREQ=WEEKLY";
        series.start = deadline;
        series.upcoming = SeriesStamp::FormatList(upcoming);
        series.done = BString(done);
        task.SetSeries(series);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void.
        EXPECT_TRUE(task.Save());
        fPath = PathIn("Tasks", task.GetId());
        return std::make_unique<Task>(RefFor(fPath));
    }

    std::string fPath;
};

} // namespace

TEST_F(SeriesTaskTest, StampsReadBackAsTheMomentsTheyWrite)
{
    // Includes both sides of the signed 32-bit limit and the first and last seconds of years 1 to
    // 9999.
    struct Case {
        time_t when;
        const char* text;
    } cases[] = {
        { 1830211200, "20271231T000000Z" },
        { 1835395200, "20280229T000000Z" },
        { 2147483647, "20380119T031407Z" },
        { 2147483648, "20380119T031408Z" },
        { -62135596800LL, "00010101T000000Z" },
        { 253402300799LL, "99991231T235959Z" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SeriesStamp::Format(c.when), c.text);
        time_t read = 0;
        EXPECT_TRUE(SeriesStamp::Parse(c.text, &read)) << c.text;
        EXPECT_EQ(read, c.when) << c.text;
    }
    // One fault each: a day February lacks, no Z, hour 24, punctuation, no time, year zero,
    // nothing at all.
    for (const char* wrong : { "20270230T000000Z", "20271231T000000", "20271231T240000Z", "2027-12-31T00:00:00Z",
             "20271231", "00000101T000000Z", "" }) {
        time_t read = 0;
        EXPECT_FALSE(SeriesStamp::Parse(wrong, &read)) << wrong;
    }
    std::vector<time_t> list;
    // Three stamps come back as two moments: the list is sorted ascending and the repeated one is
    // dropped.
    EXPECT_TRUE(SeriesStamp::ParseList("20280229T000000Z,20271231T000000Z,20280229T000000Z", &list));
    EXPECT_EQ(list, (std::vector<time_t> { 1830211200, 1835395200 }));
    // An empty item between commas fails the list as a whole.
    EXPECT_FALSE(SeriesStamp::ParseList("20271231T000000Z,,20280229T000000Z", &list));
}

TEST_F(SeriesTaskTest, SavedDoneItMovesToTheNextOccurrenceItsFileKeeps)
{
    // A year's end, a leap day, and the step past 2038 into 8-byte times.
    struct Case {
        time_t deadline;
        time_t next;
        time_t after;
    } cases[] = {
        { 1830297600, 1830902400, 1831507200 },
        { 1835395200, 1836000000, 1836604800 },
        { 2147000000, 2147604800, 2148209600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deadline);
        // The earlier done stamp shows that the save appends to the list instead of replacing it.
        std::unique_ptr<Task> task = Saved(c.deadline, { c.next, c.after }, "20000101T000000Z");
        ASSERT_FALSE(task->IsNew());
        task->SetStatus(100);
        ASSERT_TRUE(task->Save());

        // The width follows the value: 2147000000 plus a week is 2147604800, above INT32_MAX, so
        // the last case expects eight bytes.
        EXPECT_EQ(GetXattr(fPath, "user.TASK:deadline"), c.next > INT32_MAX ? Time64(c.next) : Time32(c.next));
        EXPECT_EQ(GetXattr(fPath, "user.TASK:status"), std::string("SHRT\0\0", 6));
        EXPECT_EQ(GetXattr(fPath, "user.TASK:repeat_done"),
            Text("20000101T000000Z," + SeriesStamp::Format(c.deadline).Std()));
        // The occurrence that became the deadline leaves the upcoming list.
        EXPECT_EQ(GetXattr(fPath, "user.TASK:repeat_upcoming"), Text(SeriesStamp::Format(c.after).Std()));
        // The start of the series stays put while the deadline advances.
        EXPECT_EQ(GetXattr(fPath, "user.TASK:repeat_start"), Time32(c.deadline));
        EXPECT_EQ(task->GetDeadline(), c.next);
        EXPECT_EQ(task->GetStatus(), 0);
        EXPECT_FALSE(task->IsModified());
    }
}

TEST_F(SeriesTaskTest, WithoutAnOccurrenceToComeItStaysDone)
{
    const time_t deadline = 1830297600;
    // A list holding just the current deadline counts as empty, because that moment is not later
    // than the deadline.
    for (const std::vector<time_t>& upcoming : { std::vector<time_t> {}, std::vector<time_t> { deadline } }) {
        std::unique_ptr<Task> task = Saved(deadline, upcoming);
        task->SetStatus(100);
        ASSERT_TRUE(task->Save());
        EXPECT_EQ(GetXattr(fPath, "user.TASK:deadline"), Time32(deadline));
        // 0x64 is 100, low byte first; the explicit length keeps the zero byte in the string.
        EXPECT_EQ(GetXattr(fPath, "user.TASK:status"), std::string("SHRT\x64\0", 6));
        EXPECT_FALSE(GetXattr(fPath, "user.TASK:repeat_done"));
    }
    // A task that does not repeat is done as it always was, and carries no series attribute.
    Task plain;
    plain.SetDeadline(deadline);
    plain.SetStatus(100);
    ASSERT_TRUE(plain.Save());
    const std::string path = PathIn("Tasks", plain.GetId());
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), Time32(deadline));
    for (const std::string& name : ListXattrs(path))
        EXPECT_EQ(name.find("repeat"), std::string::npos) << name;
}

TEST_F(SeriesTaskTest, AReaderThatKnowsNoSeriesKeepsThemWhenItSaves)
{
    // An appointment window changes the summary: the series attributes another program wrote stay.
    Appointment appointment;
    appointment.SetStart(1830297600);
    appointment.SetEnd(1830301200);
    ASSERT_TRUE(appointment.Save());
    const std::string path = PathIn("Appointments", appointment.GetId());
    // Written before the second load, so the loaded record has already read the series when its
    // summary changes.
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat", Text("FREQ=DAILY")));
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:repeat_cancelled", Text("20280101T000000Z")));
    Appointment loaded(RefFor(path));
    EXPECT_EQ(loaded.GetSeries().rule, "FREQ=DAILY");
    loaded.SetSummary("Renamed");
    ASSERT_TRUE(loaded.Save());
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat"), Text("FREQ=DAILY"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_cancelled"), Text("20280101T000000Z"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:summary"), Text("Renamed"));
}

TEST_F(SeriesTaskTest, ItRemembersTheLatestOccurrencesDoneOnly)
{
    // A daily task done for a year would fill the attribute space of a file on ext4.
    const time_t first = 1830297600;
    std::vector<time_t> done;
    // Runs from 40 days before the deadline to one day before it, oldest first.
    for (int day = 0; day < 40; day++)
        done.push_back(first - (40 - day) * 86400);
    std::unique_ptr<Task> task = Saved(first, { first + 86400 }, SeriesStamp::FormatList(done).Std());
    task->SetStatus(100);
    ASSERT_TRUE(task->Save());
    // The last 31 of the 40 plus the occurrence just finished make 32, so the nine oldest are
    // dropped.
    std::vector<time_t> kept(done.end() - 31, done.end());
    kept.push_back(first);
    EXPECT_EQ(GetXattr(fPath, "user.TASK:repeat_done"), Text(SeriesStamp::FormatList(kept).Std()));
}
