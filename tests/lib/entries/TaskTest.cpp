/*
 * Checks how a Task becomes a file and back: setters mark the record modified, Save writes its
 * values as typed extended attributes on an empty file, and a Task built from a file's ref reads
 * them again. The tests look at the raw attributes as well as the getters, so a matching mistake
 * in writing and reading can't hide. They also pin down how new tasks choose a free number as file
 * name, what a failed save leaves behind, and when a category reaches fRegistry. Clock settings
 * come before the tasks that depend on them, because a task takes its id from the clock when
 * constructed.
 */
#include "entries/Task.h"
#include "tests/lib/entries/EntryFixture.h"
#include "tests/support/EntryFiles.h"

#include <gtest/gtest.h>
#include <kernel/testing/ClockSetting.h>

#include <bit>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The low `width` bytes of a number, least significant first, as an x86 host stores them.
std::string LittleEndian(uint64 value, size_t width)
{
    std::string bytes;
    // Bytes above the width are dropped: 0x105 with width 1 gives the single byte 0x05, which lets
    // a row store a truncated number.
    for (size_t i = 0; i < width; i++)
        bytes += static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

// What a saved task carries when it has neither deadline nor icons. Vector comparison depends on
// order, so the names stand in byte order, where the uppercase T of TASK sorts before the
// lowercase m of mime_type.
const std::vector<std::string> kTaskAttributes = { "user.TASK:category", "user.TASK:description", "user.TASK:priority",
    "user.TASK:status", "user.TASK:summary", "user.mime_type" };

// Adds the path of a task file and a ready-saved task to the shared fixture, which supplies the
// folder, the Tasks folder inside it and the category registry.
class TaskTest : public EntryFixture {
protected:
    std::string TaskPath(const BString& id) const { return PathIn("Tasks", id); }

    // A task saved once, at a known path.
    std::unique_ptr<Task> SavedTask(const char* summary = "Buy milk")
    {
        auto task = std::make_unique<Task>();
        task->SetSummary(summary);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // so can't be used in a function that returns one.
        EXPECT_TRUE(task->Save());
        return task;
    }
};

TEST_F(TaskTest, NewTaskSavedWithoutSettersHoldsItsDefaults)
{
    // With the clock set first, the id is predictable: it is the decimal text of the current
    // second.
    ClockSetting now(1830297600);
    Task task;
    EXPECT_EQ(task.GetId(), "1830297600");
    EXPECT_FALSE(task.IsModified());

    // The record is unmodified here, yet Save must still create the file; it can't skip its work
    // merely because no setter was called.
    ASSERT_TRUE(task.Save());
    std::string path = TaskPath(task.GetId());
    // All the data lives in attributes, so the file's own content stays empty.
    EXPECT_EQ(SizeOf(path), 0);
    EXPECT_EQ(ListXattrs(path), kTaskAttributes) << "no deadline, no icons";
    EXPECT_EQ(GetXattr(path, "user.TASK:priority"), TypedNumber<int32>("LONG", 0));
    EXPECT_EQ(GetXattr(path, "user.TASK:status"), TypedNumber<int16>("SHRT", 0));
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText(""));
    EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText(""));
    EXPECT_EQ(GetXattr(path, "user.TASK:category"), TypedText(""));
    // Unlike the task's own values, the MIME type is stored as bare text, without a four-letter
    // type code in front or a NUL behind.
    EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/task");
    EXPECT_FALSE(task.IsModified());
    EXPECT_TRUE(fRegistry.GetCategories().empty()) << "an empty category is never registered";
}

TEST_F(TaskTest, SavedValuesAreStoredByteForByte)
{
    Task task;
    task.SetPriority(3);
    task.SetStatus(55);
    task.SetDeadline(1766361600);
    task.SetSummary("Buy milk");
    // The newline and the two-byte UTF-8 letter must reach the attribute unchanged, neither
    // escaped nor converted.
    task.SetDescription("two\nlines, caf\xc3\xa9");
    task.SetCategory("Work");
    EXPECT_TRUE(task.IsModified());

    ASSERT_TRUE(task.Save());
    EXPECT_FALSE(task.IsModified());
    std::string path = TaskPath(task.GetId());
    EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), TypedNumber<int32>("TIME", 1766361600));
    EXPECT_EQ(GetXattr(path, "user.TASK:priority"), TypedNumber<int32>("LONG", 3));
    EXPECT_EQ(GetXattr(path, "user.TASK:status"), TypedNumber<int16>("SHRT", 55));
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("Buy milk"));
    EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText("two\nlines, caf\xc3\xa9"));
    EXPECT_EQ(GetXattr(path, "user.TASK:category"), TypedText("Work"));
    EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/task");
    EXPECT_EQ(SizeOf(path), 0);
    // The registry learns the category from the save; nothing in this test adds it directly.
    EXPECT_EQ(fRegistry.GetCategories(), std::vector<BString> { "Work" });

    // A separate record built from the file proves that the values come from disk and not from the
    // memory of the first one. Loading goes through no modifying step, so it starts out
    // unmodified.
    Task loaded(RefFor(path));
    EXPECT_EQ(loaded.GetId(), task.GetId());
    EXPECT_EQ(loaded.GetPriority(), 3u);
    EXPECT_EQ(loaded.GetStatus(), 55);
    EXPECT_EQ(loaded.GetDeadline(), 1766361600);
    EXPECT_EQ(loaded.GetSummary(), "Buy milk");
    EXPECT_EQ(loaded.GetDescription(), "two\nlines, caf\xc3\xa9");
    EXPECT_EQ(loaded.GetCategory(), "Work");
    EXPECT_FALSE(loaded.IsModified());
}

TEST_F(TaskTest, GetfattrShowsTheTaskFile)
{
    if (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the expected bytes are those of a little-endian host";
    if (!HaveGetfattr())
        GTEST_SKIP() << "getfattr is not installed (scripts/install-deps installs attr)";
    Task task;
    task.SetPriority(2);
    task.SetStatus(50);
    // Chosen so that its bytes are printable: stored least significant first, 0x41424344 becomes
    // 44 43 42 41, which getfattr shows as DCBA.
    task.SetDeadline(0x41424344);
    task.SetSummary("Buy milk");
    task.SetCategory("Home");
    ASSERT_TRUE(task.Save());

    // getfattr's text form drops one trailing NUL, writes the other NULs as \000 and other bytes raw.
    auto lines = GetfattrLines(TaskPath(task.GetId()));
    ASSERT_TRUE(lines.has_value());
    // Priority 2 is stored as 02 00 00 00, and losing one trailing NUL leaves the byte 2 and two
    // escaped NULs. Status 50 is 32 00, where 0x32 is the character 2, so SHRT2 remains. The empty
    // description is just its type code and a NUL, which leaves CSTR.
    EXPECT_EQ(Lines(*lines),
        Lines({
            "user.TASK:category=\"CSTRHome\"",
            "user.TASK:deadline=\"TIMEDCBA\"",
            "user.TASK:description=\"CSTR\"",
            "user.TASK:priority=\"LONG\x02\\000\\000\"",
            "user.TASK:status=\"SHRT2\"",
            "user.TASK:summary=\"CSTRBuy milk\"",
            "user.mime_type=\"text/task\"",
        }));
}

TEST_F(TaskTest, ClearedDeadlineRemovesTheAttribute)
{
    Task task;
    task.SetDeadline(1766361600);
    ASSERT_TRUE(task.Save());
    std::string path = TaskPath(task.GetId());
    ASSERT_TRUE(GetXattr(path, "user.TASK:deadline").has_value());

    // Zero stands for no deadline, so this save has to delete the attribute written by the first
    // one instead of storing a zero.
    task.SetDeadline(0);
    ASSERT_TRUE(task.Save());
    EXPECT_FALSE(GetXattr(path, "user.TASK:deadline").has_value());
    EXPECT_EQ(ListXattrs(path), kTaskAttributes);

    // Without a deadline to remove, the removal is no failure.
    task.SetSummary("again");
    EXPECT_TRUE(task.Save());
}

TEST_F(TaskTest, LoadsNumbersWhateverTheirStoredTypeAndWidth)
{
    if (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the rows are written for a little-endian host";
    using Getter = std::function<int64(const Task&)>;
    // The getters return different integer types; widening them all to int64 lets one expected
    // column hold an unsigned priority as well as a negative or 8-byte deadline.
    Getter priority = [](const Task& t) { return static_cast<int64>(t.GetPriority()); };
    Getter status = [](const Task& t) { return static_cast<int64>(t.GetStatus()); };
    Getter deadline = [](const Task& t) { return static_cast<int64>(t.GetDeadline()); };
    struct Row {
        const char* what;
        const char* attribute;
        std::string value;
        Getter get;
        int64 expected;
    };
    // The type code doesn't decide how a number is read. Priority and status take the low bytes
    // that fit: 0x100000002 in 8 bytes gives priority 2, and 0x10063 gives status 0x0063, which is
    // 99. Shorter values are filled up with zeros. Deadlines are stricter: 4 bytes are
    // sign-extended, so 0xffffffff is -1, and 253402300800, the first second after the year 9999,
    // reads as 0.
    const Row rows[] = {
        { "priority as written", "user.TASK:priority", "LONG" + LittleEndian(3, 4), priority, 3 },
        { "priority of another type", "user.TASK:priority", "ULNG" + LittleEndian(9, 4), priority, 9 },
        { "priority shorter than 4", "user.TASK:priority", "LONG" + LittleEndian(0x105, 1), priority, 5 },
        { "priority longer than 4", "user.TASK:priority", "LLNG" + LittleEndian(0x100000002, 8), priority, 2 },
        { "priority without data", "user.TASK:priority", "LONG", priority, 0 },
        { "priority shorter than a type code", "user.TASK:priority", "LO", priority, 0 },
        { "status as written", "user.TASK:status", "SHRT" + LittleEndian(100, 2), status, 100 },
        { "status of another width", "user.TASK:status", "LONG" + LittleEndian(0x10063, 4), status, 99 },
        { "status shorter than 2", "user.TASK:status", "SHRT" + LittleEndian(7, 1), status, 7 },
        { "deadline before 1970", "user.TASK:deadline", "TIME" + LittleEndian(0xffffffff, 4), deadline, -1 },
        { "deadline of another type", "user.TASK:deadline", "LONG" + LittleEndian(1766361600, 4), deadline,
            1766361600 },
        // Times have two widths, 4 and 8 bytes; any other is unreadable, as is a time past the year 9999.
        { "deadline of 8 bytes", "user.TASK:deadline", "TIME" + LittleEndian(0x123456789, 8), deadline, 0x123456789 },
        { "deadline of 8 bytes before 1901", "user.TASK:deadline",
            "TIME" + LittleEndian(static_cast<uint64>(-2208988800LL), 8), deadline, -2208988800LL },
        { "deadline of 8 bytes in year 1", "user.TASK:deadline",
            "TIME" + LittleEndian(static_cast<uint64>(-62135596800LL), 8), deadline, -62135596800LL },
        { "deadline of 8 bytes past 9999", "user.TASK:deadline", "TIME" + LittleEndian(253402300800LL, 8), deadline,
            0 },
        { "deadline of 2 bytes", "user.TASK:deadline", "TIME" + LittleEndian(0x0102, 2), deadline, 0 },
        { "deadline of 6 bytes", "user.TASK:deadline", "TIME" + LittleEndian(0x010203040506, 6), deadline, 0 },
        { "deadline of 12 bytes", "user.TASK:deadline", "TIME" + std::string(12, '\x01'), deadline, 0 },
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A file of its own for each row keeps the attribute of one row from showing up in the
        // next.
        std::string path = fFolder / ("Tasks/row" + std::to_string(index++));
        WriteEntryFile(path, "");
        ASSERT_TRUE(SetXattr(path, row.attribute, row.value));

        Task task(RefFor(path));
        EXPECT_EQ(row.get(task), row.expected);
        // The other numbers are missing and stay 0.
        EXPECT_EQ(priority(task) + status(task) + deadline(task), row.expected);
        EXPECT_FALSE(task.IsModified());
    }
}

TEST_F(TaskTest, LoadsTextsAndTakesTheLeafNameAsId)
{
    std::string path = fFolder / "Tasks/Groceries";
    // The helper takes attribute names without the user. prefix that the direct xattr calls need.
    // The three texts differ in form: a NUL at the end, no NUL, and an unfamiliar type code; all
    // of them must load, without the NUL becoming part of the text.
    WriteEntryFile(path, "",
        {
            { "TASK:summary", TypedText("Milk") },
            { "TASK:description", "CSTRbread, no NUL" }, // as setfattr writes it
            { "TASK:category", "RAWTHome" + std::string(1, '\0') },
        });

    Task task(RefFor(path));
    // The id comes from the file's name as it stands, so it needn't be a number once a user has
    // named the file.
    EXPECT_EQ(task.GetId(), "Groceries");
    EXPECT_EQ(task.GetSummary(), "Milk");
    EXPECT_EQ(task.GetDescription(), "bread, no NUL");
    EXPECT_EQ(task.GetCategory(), "Home");
    EXPECT_EQ(task.GetPriority(), 0u);
    EXPECT_EQ(task.GetStatus(), 0);
    EXPECT_EQ(task.GetDeadline(), 0);
    EXPECT_FALSE(task.IsModified());

    // With only this attribute gone, a fresh record still loads and simply has no category.
    ASSERT_EQ(removexattr(path.c_str(), "user.TASK:category"), 0);
    EXPECT_EQ(Task(RefFor(path)).GetCategory(), "") << "a missing text is empty";
}

TEST_F(TaskTest, RenamedFileIsSavedBackThroughItsRef)
{
    auto task = SavedTask("Buy milk");
    // Relative names work here because the working folder is the fixture's folder, the same place
    // fFolder names.
    ASSERT_EQ(mkdir("Shopping", 0755), 0);
    std::string renamed = fFolder / "Shopping/Groceries";
    ASSERT_EQ(rename(TaskPath(task->GetId()).c_str(), renamed.c_str()), 0);

    // The ref is taken after the rename, so this record knows only the new place, and its save
    // must write there without regard to the numeric name the file had before.
    Task loaded(RefFor(renamed));
    EXPECT_EQ(loaded.GetId(), "Groceries");
    EXPECT_EQ(loaded.GetSummary(), "Buy milk");
    loaded.SetStatus(40);
    ASSERT_TRUE(loaded.Save());
    EXPECT_EQ(GetXattr(renamed, "user.TASK:status"), TypedNumber<int16>("SHRT", 40));
    EXPECT_EQ(GetXattr(renamed, "user.TASK:summary"), TypedText("Buy milk"));
    EXPECT_TRUE(Files("Tasks").empty()) << "a loaded task is saved where it was found, never under Tasks/";
}

TEST_F(TaskTest, FileBackedTaskWhoseFileWasDeletedIsNotCreatedAgain)
{
    auto task = SavedTask();
    std::string path = TaskPath(task->GetId());
    // Loading has to come before the unlink: a ref to a file already missing would give a blank
    // task, which is a different case.
    Task loaded(RefFor(path));
    ASSERT_EQ(unlink(path.c_str()), 0);

    loaded.SetSummary("changed");
    loaded.SetCategory("Work");
    // A loaded task belongs to a file that already existed, so its disappearance is a failure. A
    // task made new in this process behaves differently and writes its file again.
    EXPECT_FALSE(loaded.Save());
    EXPECT_TRUE(loaded.IsModified());
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Files("Tasks").empty());
    // The category is registered only by a save that succeeds, so a failed one must not leave Work
    // in the list.
    EXPECT_TRUE(fRegistry.GetCategories().empty());
}

// A missing kind folder is made by the first save; a missing folder above it is no place for entries.
TEST_F(TaskTest, MissingKindFolderIsMadeByTheFirstSaveAndAMissingFolderAboveItFails)
{
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    struct Row {
        const char* what;
        // Where the new task goes, as Task::NewIn takes it.
        std::string folder;
        bool saved;
    };
    const Row rows[] = {
        { "relative, under the working folder", "Tasks/", true },
        { "absolute, under another folder", fFolder / "elsewhere/Tasks/", true },
        { "under a folder that is missing", fFolder / "gone/Tasks/", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Removes the fixture's empty Tasks folder so that the first row's save has to make it. In
        // later rows the folder holds that row's file, rmdir refuses, and the ignored result does
        // no harm.
        rmdir("Tasks");
        std::unique_ptr<Task> task(Task::NewIn(row.folder.c_str()));
        task->SetCategory("Work");
        // GetSavePath is expected to be absolute even when NewIn was given a relative folder. The
        // id can be appended directly because each folder in the rows ends with a slash.
        const std::string absolute = row.folder[0] == '/' ? row.folder : fFolder / row.folder;
        EXPECT_EQ(task->GetSavePath(), BString((absolute + task->GetId().Std()).c_str())) << "named before the save";
        EXPECT_EQ(task->Save(), row.saved);
        EXPECT_EQ(task->IsModified(), !row.saved);
        if (row.saved) {
            const std::string path = absolute + task->GetId().Std();
            EXPECT_EQ(task->GetSavePath(), BString(path.c_str()));
            EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/task");
            // The second row registers Work again and the list still holds it once.
            EXPECT_EQ(fRegistry.GetCategories(), std::vector<BString> { "Work" });
        } else {
            EXPECT_EQ(task->GetLastError(), B_ENTRY_NOT_FOUND);
            EXPECT_FALSE(Exists(fFolder / "gone")) << "the folders above the kind folder are not made";
        }
    }
    // The whole folder is listed at the end, so a stray folder made by the failing row would show
    // up here.
    EXPECT_EQ(Files(""), (std::vector<std::string> { "Appointments", "Tasks", "elsewhere" }));
}

TEST_F(TaskTest, FileThatDoesNotOpenGivesABlankTaskThatCannotBeSaved)
{
    // The constructor has no result to return, so a failed open shows as an empty id and default
    // values.
    Task task(RefFor(fFolder / "Tasks/missing"));
    EXPECT_EQ(task.GetId(), "");
    EXPECT_EQ(task.GetPriority(), 0u);
    EXPECT_EQ(task.GetStatus(), 0);
    EXPECT_EQ(task.GetDeadline(), 0);
    EXPECT_EQ(task.GetSummary(), "");
    EXPECT_FALSE(task.IsModified());

    task.SetSummary("typed anyway");
    // Setters still work on the blank record, but it has no file to go to, and Save must not fall
    // back to making a new one under Tasks.
    EXPECT_FALSE(task.Save());
    EXPECT_TRUE(task.IsModified());
    EXPECT_TRUE(Files("Tasks").empty());
}

TEST_F(TaskTest, NewTaskSavedAgainRewritesItsOwnFile)
{
    auto task = SavedTask("first");
    std::string path = TaskPath(task->GetId());
    task->SetSummary("second");
    ASSERT_TRUE(task->Save());
    // Comparing the full listing shows that the second save took no new number, although the
    // record's own file already occupies its name.
    EXPECT_EQ(Files("Tasks"), std::vector<std::string> { task->GetId().Std() });
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("second"));

    // Removed behind its back, it is made again at the same name.
    ASSERT_EQ(unlink(path.c_str()), 0);
    task->SetSummary("third");
    ASSERT_TRUE(task->Save());
    EXPECT_EQ(Files("Tasks"), std::vector<std::string> { task->GetId().Std() });
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("third"));
    EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/task");
}

// Seconds whose next number carries into more digits than the last one, or past 32 bits.
struct IdMoment {
    time_t now;
    const char* next;
};
// Adding one to 1830297609 changes two digits, to 1999999999 all ten, and 2147483647 is the
// largest signed 32-bit number. No two rows share an id, since the files of earlier rows stay in
// the folder.
const IdMoment kIdMoments[] = {
    { 1830297600, "1830297601" },
    { 1830297609, "1830297610" },
    { 1830297699, "1830297700" },
    { 1999999999, "2000000000" },
    { 2147483647, "2147483648" },
};

TEST_F(TaskTest, TwoTasksMadeInOneSecondGetTwoFiles)
{
    for (const IdMoment& row : kIdMoments) {
        SCOPED_TRACE(row.now);
        ClockSetting now(row.now);
        // Both are constructed before either is saved, so neither can see the other's file and
        // they propose the same id. The id of a new task is settled only by its first save.
        auto first = std::make_unique<Task>();
        auto second = std::make_unique<Task>();
        ASSERT_EQ(first->GetId(), second->GetId());
        EXPECT_EQ(first->GetId(), std::to_string(row.now).c_str());

        first->SetSummary("first");
        second->SetSummary("second");
        ASSERT_TRUE(first->Save());
        // This save finds the name taken by the first task and moves on to the next number,
        // changing the id of the record itself.
        ASSERT_TRUE(second->Save());
        EXPECT_EQ(first->GetId(), std::to_string(row.now).c_str());
        EXPECT_EQ(second->GetId(), row.next);

        // Later saves stay with each record's own file.
        first->SetStatus(10);
        second->SetStatus(20);
        // Saved in the opposite order from the first time, so a record that looked its name up
        // afresh, rather than keeping its own, would write to the wrong file.
        ASSERT_TRUE(second->Save());
        ASSERT_TRUE(first->Save());
        EXPECT_EQ(GetXattr(TaskPath(first->GetId()), "user.TASK:summary"), TypedText("first"));
        EXPECT_EQ(GetXattr(TaskPath(first->GetId()), "user.TASK:status"), TypedNumber<int16>("SHRT", 10));
        EXPECT_EQ(GetXattr(TaskPath(second->GetId()), "user.TASK:summary"), TypedText("second"));
        EXPECT_EQ(GetXattr(TaskPath(second->GetId()), "user.TASK:status"), TypedNumber<int16>("SHRT", 20));
    }
    EXPECT_EQ(Files("Tasks").size(), 2 * std::size(kIdMoments));
}

TEST_F(TaskTest, TakenNamesMoveTheIdOnAndLeaveTheirFilesAlone)
{
    // Each start needs a carry on the way to its second successor: 1830297598 plus 2 is
    // 1830297600, and 1999999998 plus 2 is 2000000000.
    for (const time_t start : { 1830297598, 1830297698, 1999999998 }) {
        SCOPED_TRACE(start);
        ClockSetting now(start);
        Task task;
        const long long id = std::stoll(task.GetId().Std());
        ASSERT_EQ(id, start);
        // The name is taken after the task was constructed, so the task learns of the collision
        // only when it saves.
        std::string taken = TaskPath(std::to_string(id).c_str());
        WriteEntryFile(taken, "", { { "TASK:summary", TypedText("someone else's") } });
        ASSERT_EQ(mkdir(TaskPath(std::to_string(id + 1).c_str()).c_str(), 0755), 0) << "a folder takes a name too";

        task.SetSummary("mine");
        ASSERT_TRUE(task.Save());
        EXPECT_EQ(task.GetId(), std::to_string(id + 2).c_str());
        EXPECT_EQ(GetXattr(TaskPath(task.GetId()), "user.TASK:summary"), TypedText("mine"));
        EXPECT_EQ(GetXattr(taken, "user.TASK:summary"), TypedText("someone else's"));
        // Still only the attribute written above: the search for a name must not add or change
        // anything in a file it passes by.
        EXPECT_EQ(ListXattrs(taken), std::vector<std::string> { "user.TASK:summary" });
    }
}

TEST_F(TaskTest, ALongRunOfTakenNamesStillGivesTheNextFreeOne)
{
    // Names another program (or another process of ours) took, from the clock's second on, with
    // gaps and names that are no ids among them: the new task takes the first free number.
    struct Row {
        const char* what;
        int taken; // names from now on
        int gapAt; // a free number inside them, or -1
        long long expected; // from now
    };
    // In the last row offsets 0 to 2499 and 2501 to 2999 are taken, so 2500 is the first free
    // number. A search that merely went one past the highest name would give 3000 instead.
    const Row rows[] = {
        { "a few", 3, -1, 3 },
        { "more than a process once walked over", 5000, -1, 5000 },
        { "with a gap far in", 3000, 2500, 2500 },
    };
    time_t start = 1830297600;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The step is far larger than the longest run of 5000 names, so the files left by one row
        // never reach into the range of the next.
        start += 100000;
        ClockSetting now(start);
        for (int i = 0; i < row.taken; i++) {
            if (i == row.gapAt)
                continue;
            WriteEntryFile(TaskPath(std::to_string(start + i).c_str()), "");
        }
        // These lie in the same folder but must not influence the number chosen: a plain name, a
        // zero, and a number with a leading zero. Opening them again in later rows only truncates
        // them.
        for (const char* other : { "notes.txt", "0", "01830297601" }) {
            FILE* file = fopen(TaskPath(other).c_str(), "w");
            ASSERT_NE(file, nullptr);
            fclose(file);
        }
        Task task;
        task.SetSummary("mine");
        ASSERT_TRUE(task.Save());
        EXPECT_EQ(task.GetId(), std::to_string(start + row.expected).c_str());
        EXPECT_EQ(GetXattr(TaskPath(task.GetId()), "user.TASK:summary"), TypedText("mine"));
    }
}

TEST_F(TaskTest, TenThousandTasksInOneSecondEachGetAFileOfTheirOwn)
{
    // The ids run from 1830297999 to 1830307998, with the first carry right at the second task.
    ClockSetting now(1830297999);
    for (int i = 0; i < 10000; i++) {
        // Each record is destroyed before the next is made, so no live Task is holding on to the
        // earlier names.
        Task task;
        ASSERT_TRUE(task.Save()) << i;
        ASSERT_EQ(task.GetId(), std::to_string(1830297999LL + i).c_str());
    }
    EXPECT_EQ(Files("Tasks").size(), 10000u);
}

TEST_F(TaskTest, FailedFirstSaveLeavesNoFileBehind)
{
    // Each row makes the record impossible to save and then repairs the same record, to show that
    // a failed first save doesn't spoil it for later use.
    struct Row {
        const char* what;
        std::function<void(Task&)> spoil;
        std::function<void(Task&)> mend;
    };
    // 70000 bytes exceed the 65536 that Linux allows for one attribute value, and 2 to the power
    // 40 seconds, 1099511627776, lies well beyond the last second of the year 9999.
    const Row rows[] = {
        { "a text beyond the largest attribute", [](Task& t) { t.SetDescription(std::string(70000, 'x')); },
            [](Task& t) { t.SetDescription("short"); } },
        { "a deadline past the year 9999", [](Task& t) { t.SetDeadline(time_t(1) << 40); },
            [](Task& t) { t.SetDeadline(1766361600); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Task task;
        task.SetCategory("Work");
        row.spoil(task);
        EXPECT_FALSE(task.Save());
        EXPECT_TRUE(task.IsModified());
        EXPECT_TRUE(Files("Tasks").empty()) << "the half-written file is removed again";
        EXPECT_TRUE(fRegistry.GetCategories().empty());

        row.mend(task);
        ASSERT_TRUE(task.Save());
        EXPECT_FALSE(task.IsModified());
        EXPECT_EQ(Files("Tasks"), std::vector<std::string> { task.GetId().Std() });
        EXPECT_EQ(GetXattr(TaskPath(task.GetId()), "user.TASK:category"), TypedText("Work"));
        EXPECT_EQ(fRegistry.GetCategories(), std::vector<BString> { "Work" });

        // Both the file and the category must go, because the next row expects an empty folder and
        // an empty registry after its failed save.
        ASSERT_EQ(unlink(TaskPath(task.GetId()).c_str()), 0);
        fRegistry.DeleteCategory("Work");
    }
}

TEST_F(TaskTest, ValueTooLargeForTheFilesystemFailsTheSave)
{
    std::string probe = fFolder / "probe";
    FILE* file = fopen(probe.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);
    // Whether 5000 bytes fit depends on the file system, so it is tried on a scratch file first.
    // The answer decides only about that size; 70000 is tested everywhere.
    const bool holdsALargeBlock = SetXattr(probe, "user.probe", std::string(5000, 'x'));
    unlink(probe.c_str());

    // Past one 4 KiB block on ext4; past the kernel's 64 KiB for one value on any file system.
    for (size_t size : { size_t(5000), size_t(70000) }) {
        SCOPED_TRACE(size);
        if (size == 5000 && holdsALargeBlock) {
            std::cout << "[ STEP ] 5000 bytes: this file system holds attributes beyond one 4 KiB block\n";
            continue;
        }
        Task task;
        task.SetDescription(std::string(size, 'x'));
        EXPECT_FALSE(task.Save());
        EXPECT_TRUE(task.IsModified());
        EXPECT_TRUE(Files("Tasks").empty());
    }
}

TEST_F(TaskTest, WriteFailureOnAnExistingFileKeepsTheFileAndTheRecordModified)
{
    struct Row {
        const char* what;
        bool throughRef;
        bool immutable;
    };
    // Two kinds of record are crossed with two causes of failure. A new task that has been saved
    // once owns an existing file just as a loaded one does, so from then on neither may delete it
    // when a save fails.
    const Row rows[] = {
        { "loaded task, immutable file", true, true },
        { "new task's later save, immutable file", false, true },
        { "loaded task, value too large", true, false },
        { "new task's later save, value too large", false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto saved = SavedTask("before");
        std::string path = TaskPath(saved->GetId());
        std::unique_ptr<Task> loaded;
        // A plain pointer to whichever record the row tests. Both owners are declared outside the
        // branch, so the pointer stays valid until the end of the row.
        Task* task = saved.get();
        if (row.throughRef) {
            loaded = std::make_unique<Task>(RefFor(path));
            task = loaded.get();
        }
        if (row.immutable && !SetImmutable(path, true)) {
            // The other rows fail the same save on any file system.
            std::cout << "[ STEP ] " << row.what << ": cannot make a file immutable here (needs root on ext4)\n";
            // The row is given up, but its file is removed first, or the listing at the end of the
            // next row would hold two names.
            unlink(path.c_str());
            continue;
        }

        task->SetSummary("after");
        task->SetCategory("Work");
        // With no immutable flag to stop it, this save fails on the oversized description, while
        // the summary and category alone would fit.
        if (!row.immutable)
            task->SetDescription(std::string(70000, 'x'));
        EXPECT_FALSE(task->Save());
        EXPECT_TRUE(task->IsModified());
        EXPECT_TRUE(Exists(path)) << "an entry's existing file is never removed";
        EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText(""));
        EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/task");
        EXPECT_TRUE(fRegistry.GetCategories().empty());
        // What was written before the failure is put back.
        EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("before"));
        EXPECT_EQ(GetXattr(path, "user.TASK:category"), TypedText(""));

        // Once the cause is gone the same record saves.
        ASSERT_TRUE(SetImmutable(path, false) || !row.immutable);
        // Replaces the oversized text in two of the rows; in the others it is just another change.
        task->SetDescription("fits");
        ASSERT_TRUE(task->Save());
        EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("after"));
        EXPECT_EQ(Files("Tasks"), std::vector<std::string> { saved->GetId().Std() });
        ASSERT_EQ(unlink(path.c_str()), 0);
        fRegistry.DeleteCategory("Work");
    }
}

TEST_F(TaskTest, SettersMarkModifiedOnlyOnChange)
{
    struct Row {
        const char* what;
        std::function<void(Task&)> set;
        bool changes;
    };
    // The values marked as the same are the defaults of a new task: zero for the numbers and the
    // empty string for the texts.
    const Row rows[] = {
        { "same priority", [](Task& t) { t.SetPriority(0); }, false },
        { "other priority", [](Task& t) { t.SetPriority(2); }, true },
        { "same status", [](Task& t) { t.SetStatus(0); }, false },
        { "other status", [](Task& t) { t.SetStatus(100); }, true },
        { "same deadline", [](Task& t) { t.SetDeadline(0); }, false },
        { "other deadline", [](Task& t) { t.SetDeadline(1766361600); }, true },
        { "same summary", [](Task& t) { t.SetSummary(""); }, false },
        { "other summary", [](Task& t) { t.SetSummary("Buy milk"); }, true },
        { "same description", [](Task& t) { t.SetDescription(""); }, false },
        { "other description", [](Task& t) { t.SetDescription("x"); }, true },
        { "same category", [](Task& t) { t.SetCategory(""); }, false },
        { "other category", [](Task& t) { t.SetCategory("Work"); }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Task task;
        row.set(task);
        EXPECT_EQ(task.IsModified(), row.changes);
        // A value set twice is unchanged the second time: a saved record stays clean.
        task.SetModified(false);
        row.set(task);
        EXPECT_FALSE(task.IsModified());
    }

    Task task;
    task.SetSummary("Work");
    task.SetModified(false);
    // Passing a separate BString with equal content checks that the setter compares characters and
    // not the identity of the buffer.
    task.SetSummary(BString("Work"));
    EXPECT_FALSE(task.IsModified()) << "equal bytes are the same text";
    task.SetSummary("work");
    EXPECT_TRUE(task.IsModified()) << "case matters";
    EXPECT_EQ(task.GetSummary(), "work");
    task.SetModified(false);
    // The explicit length of 6 keeps the NUL and the x after it. Built from the literal alone, the
    // string would end at the NUL and equal the current summary, and the check would fail.
    task.SetSummary(BString(std::string("work\0x", 6)));
    EXPECT_TRUE(task.IsModified()) << "texts compare byte for byte, past a NUL too";
}

TEST_F(TaskTest, OtherProgramsAttributesSurviveAndIconsAreCleared)
{
    auto task = SavedTask();
    std::string path = TaskPath(task->GetId());
    // 1024 bytes make a 32 by 32 icon with one byte per pixel; the mini icon takes the first 256,
    // for 16 by 16.
    std::string icon(1024, '\x2a');
    ASSERT_TRUE(SetXattr(path, "user.BEOS:L:STD_ICON", "ICON" + icon));
    ASSERT_TRUE(SetXattr(path, "user.BEOS:M:STD_ICON", "MICN" + icon.substr(0, 256)));
    ASSERT_TRUE(SetXattr(path, "user.xdg.comment", "kept"));
    // Shares the TASK: prefix with the task's own attributes, so a save that cleared everything
    // under that prefix would lose it.
    ASSERT_TRUE(SetXattr(path, "user.TASK:alarm", "TIME1234"));

    Task loaded(RefFor(path));
    loaded.SetPriority(3);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(loaded.Save());
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no icon resources, nothing found, nothing printed";

    EXPECT_EQ(GetXattr(path, "user.xdg.comment"), "kept");
    EXPECT_EQ(GetXattr(path, "user.TASK:alarm"), "TIME1234");
    EXPECT_FALSE(GetXattr(path, "user.BEOS:L:STD_ICON").has_value()) << "icons not found are cleared";
    EXPECT_FALSE(GetXattr(path, "user.BEOS:M:STD_ICON").has_value());
    EXPECT_EQ(GetXattr(path, "user.TASK:priority"), TypedNumber<int32>("LONG", 3));
}

TEST_F(TaskTest, SavesWithoutARegistry)
{
    // Leaves no current registry. The fixture's object still exists, which lets the test see that
    // nothing was added to it, while the category must reach the file all the same.
    CategoryRegistry::SetCurrent(nullptr);
    Task task;
    task.SetCategory("Work");
    EXPECT_TRUE(task.Save());
    EXPECT_TRUE(fRegistry.GetCategories().empty());
    EXPECT_EQ(GetXattr(TaskPath(task.GetId()), "user.TASK:category"), TypedText("Work"));
}

} // namespace
