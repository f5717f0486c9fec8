/*
 * Checks EntryScanner, which walks a folder and its subfolders and collects a row for each entry
 * it can read. Scan does this in one call and fills a vector and an optional summary. Start does
 * it in the background and hands batches to a sink, followed by one closing summary, until Wait or
 * Cancel ends it. The tests build real folders through the fixture and sort before comparing,
 * because the order of the rows is not part of what they check. ScanOptions sets the number of
 * threads, the batch size and the fields to skip or to read in addition.
 */
#include "CatalogFixture.h"

#include "catalog/EntryReader.h"
#include "catalog/EntryScanner.h"
#include "catalog/EntrySorter.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace {

class EntryScannerTest : public CatalogFixture {
protected:
    // Sorted, so that a result can be compared with a list of expected paths that was sorted in
    // the same way.
    static std::vector<std::string> Paths(const std::vector<EntryRow>& rows)
    {
        std::vector<std::string> paths;
        for (const EntryRow& row : rows)
            paths.push_back(row.path.Std());
        std::sort(paths.begin(), paths.end());
        return paths;
    }
};

// Keeps an asynchronous scan's deliveries and the threads they came on.
class Sink : public EntryScanSink {
public:
    // Runs on the scanner's thread, hence the lock. The batch is handed over for good, so its rows
    // are moved and not copied.
    void EntriesScanned(std::vector<EntryRow>&& batch) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fBatches++;
        fThreads.insert(std::this_thread::get_id());
        for (EntryRow& row : batch)
            fRows.push_back(std::move(row));
    }
    void ScanFinished(const ScanSummary& summary) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        // A count and not a flag, so that a second call would show.
        fFinished++;
        fSummary = summary;
        fThreads.insert(std::this_thread::get_id());
        fDone.notify_all();
    }

    // Held by both callbacks. A test may read the members without it once Wait has returned, as no
    // more calls come then.
    std::mutex fLock;
    std::condition_variable fDone;
    std::vector<EntryRow> fRows;
    // A set, so its size is the number of different threads that called, for batches and the end
    // alike.
    std::set<std::thread::id> fThreads;
    ScanSummary fSummary;
    int fBatches = 0;
    int fFinished = 0;
};

} // namespace

TEST_F(EntryScannerTest, FindsEntriesByTypeAloneInTheFolderAndItsSubfolders)
{
    MakeFolder("Tasks");
    MakeFolder("Appointments");
    MakeFolder("Projects");
    MakeFolder("Projects/Garden");
    // Hidden folders are skipped with all they hold, but a hidden file in a visible folder is
    // listed, as ".dotted" below shows.
    MakeFolder(".hidden");
    MakeFolder("Projects/.git");
    std::vector<std::string> expected = {
        MakeTask("Tasks/1", "one"),
        MakeAppointment("Appointments/2", "two", 1700000000, 1700003600),
        MakeTask("Projects/Garden/Groceries", "renamed by the user"),
        MakeTask("loose", "at the top"),
        MakeTask(".dotted", "a hidden file is still an entry"),
    };
    std::sort(expected.begin(), expected.end());
    MakeTask(".hidden/3", "in a hidden folder");
    MakeTask("Projects/.git/4", "in a hidden subfolder");
    MakeEmpty("Tasks/untyped");
    WriteEntryFile(PathOf("Tasks/plain"), "text/plain");
    // A link to a folder of entries is not followed.
    ASSERT_EQ(symlink((fFolder / "Tasks").c_str(), (fFolder / "linked").c_str()), 0);
    // After the sort the first path is ".dotted", since a dot sorts before the letters. A scan
    // that followed this link would list that task twice or under a second path.
    ASSERT_EQ(symlink(expected[0].c_str(), (fFolder / "Tasks/link").c_str()), 0);

    std::vector<EntryRow> rows;
    ScanSummary summary;
    ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &rows, &summary), B_OK);
    EXPECT_EQ(Paths(rows), expected);
    EXPECT_EQ(summary.entries, expected.size());
    // Files without a type or with a foreign one are passed over and do not count as unreadable.
    EXPECT_EQ(summary.unreadable, 0u);
}

TEST_F(EntryScannerTest, AFolderThatCannotBeListedSaysWhy)
{
    MakeEmpty("file");
    // The target is a folder that can be scanned, so the error can only come from the path being a
    // link.
    ASSERT_EQ(symlink(Folder().c_str(), PathOf("link").c_str()), 0);
    struct Case {
        std::string path;
        status_t expected;
    } cases[] = {
        { PathOf("missing"), B_ENTRY_NOT_FOUND },
        { PathOf("file"), B_NOT_A_DIRECTORY },
        { PathOf("link"), B_LINK_LIMIT },
    };
    for (const Case& c : cases) {
        std::vector<EntryRow> rows;
        ScanSummary summary;
        EXPECT_EQ(EntryScanner::Scan(c.path.c_str(), &rows, &summary), c.expected) << c.path;
        // The same error is both returned and kept in the summary, where the sink of a background
        // scan would find it.
        EXPECT_EQ(summary.status, c.expected);
        EXPECT_TRUE(rows.empty());
    }
}

// Root reads every file whatever its mode, so the scan runs in a child that has given up root.
TEST_F(EntryScannerTest, UnreadableFilesAreCountedNotListed)
{
    MakeFolder("Tasks");
    MakeTask("Tasks/1", "readable");
    std::string locked = MakeTask("Tasks/2", "locked");
    // Without read permission the scanner cannot learn the type, so the file counts as unreadable
    // whether or not it is an entry.
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    MakeFolder("Tasks/closed");
    MakeTask("Tasks/closed/3", "in a closed folder");
    // Only after the task inside has been written, as the folder can no longer be entered by an
    // ordinary user. The folder is counted once and the file in it not at all.
    ASSERT_EQ(chmod((fFolder / "Tasks/closed").c_str(), 0), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    // The child will run as an unprivileged user, who needs search permission on the parent to
    // reach the folder. Without it the scan would fail for a reason that has nothing to do with
    // this test.
    if (geteuid() == 0) {
        std::string parent = Folder().substr(0, Folder().rfind('/'));
        struct stat info;
        ASSERT_EQ(stat(parent.c_str(), &info), 0);
        if ((info.st_mode & S_IXOTH) == 0)
            GTEST_SKIP() << parent << " cannot be entered by an unprivileged user";
    }

    // Giving up root cannot be undone within a process, so a child does it and the remaining tests
    // keep their rights.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        std::vector<EntryRow> rows;
        ScanSummary summary;
        if (EntryScanner::Scan(Folder().c_str(), &rows, &summary) != B_OK)
            _exit(101);
        // Failed checks in the child would not reach the parent's test result, so the outcome
        // travels as an exit code. The size is tested before the first row is touched.
        bool right = rows.size() == 1 && rows[0].summary == "readable" && summary.unreadable == 1
            && summary.unreadablePaths.size() == 1 && summary.unreadablePaths[0] == BString(locked)
            && summary.unreadableFolders == 1;
        // _exit leaves at once, without running the exit handlers or flushing the output buffers
        // inherited from the parent.
        _exit(right ? 0 : 102);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "100: could not give up root; 101: scan failed; 102: wrong counts";
}

TEST_F(EntryScannerTest, ManyFilesReadInParallelGiveWhatOneThreadGives)
{
    MakeFolder("Tasks");
    MakeFolder("Tasks/More");
    // Every third task goes to the subfolder, 200 of the 600, so the threads have more than one
    // folder to share. Priorities run from 0 to 3.
    for (int i = 0; i < 600; i++)
        MakeTask((i % 3 == 0 ? "Tasks/More/" : "Tasks/") + std::to_string(i), "task " + std::to_string(i), i % 4);
    MakeEmpty("Tasks/not-an-entry");

    std::vector<EntryRow> single;
    std::vector<EntryRow> parallel;
    ScanOptions one;
    one.threads = 1;
    ScanOptions many;
    many.threads = 6;
    ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &single, nullptr, one), B_OK);
    ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &parallel, nullptr, many), B_OK);
    ASSERT_EQ(single.size(), 600u);
    // Threads may finish in any order, so both results are put in the order of their paths, which
    // are unique, before they are compared row by row.
    auto byPath = [](const EntryRow& a, const EntryRow& b) { return a.path < b.path; };
    std::sort(single.begin(), single.end(), byPath);
    std::sort(parallel.begin(), parallel.end(), byPath);
    // Asserted before the loop, which uses one index for both vectors.
    ASSERT_EQ(parallel.size(), single.size());
    for (size_t i = 0; i < single.size(); i++) {
        EXPECT_EQ(parallel[i].path, single[i].path);
        EXPECT_EQ(parallel[i].summary, single[i].summary);
        EXPECT_EQ(parallel[i].priority, single[i].priority);
    }
}

TEST_F(EntryScannerTest, SkippedTextsStayUnreadAndTheRestIsRead)
{
    MakeFolder("Tasks");
    // Enough files for several reader threads, each of which must skip.
    for (int i = 0; i < 400; i++)
        MakeTask("Tasks/" + std::to_string(i), "task", 3, 40, 1800000000, "Work", "a long description");
    ScanOptions options;
    options.threads = 4;
    // The description is stored in each file. That it is empty and unmarked below shows that it
    // was skipped, not that it was missing.
    options.skipFields = FIELD_DESCRIPTION;
    std::vector<EntryRow> rows;
    ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &rows, nullptr, options), B_OK);
    ASSERT_EQ(rows.size(), 400u);
    for (const EntryRow& row : rows) {
        EXPECT_EQ(row.description, "");
        EXPECT_FALSE(row.Has(FIELD_DESCRIPTION));
        EXPECT_EQ(row.summary, "task");
        EXPECT_EQ(row.category, "Work");
        EXPECT_EQ(row.priority, 3u);
        EXPECT_EQ(row.status, 40);
        EXPECT_EQ(row.deadline, 1800000000);
        EXPECT_TRUE(row.Has(FIELD_SUMMARY) && row.Has(FIELD_CATEGORY) && row.Has(FIELD_DEADLINE));
    }
}

TEST_F(EntryScannerTest, AnAsynchronousScanHandsBatchesToItsSinkOnOneThreadAndFinishesOnce)
{
    MakeFolder("Tasks");
    for (int i = 0; i < 600; i++)
        MakeTask("Tasks/" + std::to_string(i), "task");
    Sink sink;
    EntryScanner scanner;
    ScanOptions options;
    options.batchSize = 50;
    ASSERT_EQ(scanner.Start(Folder().c_str(), &sink, options), B_OK);
    // Returns after the sink has had its last call, so the checks below need no lock.
    scanner.Wait();
    EXPECT_FALSE(scanner.IsRunning());
    EXPECT_EQ(sink.fRows.size(), 600u);
    // 600 rows in batches of at most 50 make 12 or more. Batches may be smaller, so the exact
    // number is left open.
    EXPECT_GE(sink.fBatches, 12);
    EXPECT_EQ(sink.fFinished, 1);
    EXPECT_EQ(sink.fSummary.status, B_OK);
    EXPECT_EQ(sink.fSummary.entries, 600u);
    // Must hold before the first element is read in the next line.
    ASSERT_EQ(sink.fThreads.size(), 1u);
    EXPECT_NE(*sink.fThreads.begin(), std::this_thread::get_id()) << "not on the caller's thread";

    // A second scan on the same scanner, of a folder that is not there.
    Sink missing;
    // Start succeeds even though the folder is missing. The error comes later, through the summary
    // given to ScanFinished, where Scan would have returned it.
    ASSERT_EQ(scanner.Start(PathOf("missing").c_str(), &missing), B_OK);
    scanner.Wait();
    EXPECT_EQ(missing.fFinished, 1);
    EXPECT_EQ(missing.fSummary.status, B_ENTRY_NOT_FOUND);
}

TEST_F(EntryScannerTest, ACanceledScanCallsItsSinkNoMore)
{
    MakeFolder("Tasks");
    for (int i = 0; i < 600; i++)
        MakeTask("Tasks/" + std::to_string(i), "task");
    // Declared outside the block, so it outlives the scanner and can be checked after the scanner
    // is gone.
    Sink sink;
    {
        EntryScanner scanner;
        ASSERT_EQ(scanner.Start(Folder().c_str(), &sink), B_OK);
        // Cancel returns with the scan already stopped, which is why IsRunning is false right
        // after it.
        scanner.Cancel();
        EXPECT_FALSE(scanner.IsRunning());
    }
    std::lock_guard<std::mutex> guard(sink.fLock);
    // A canceled scan does not report an end, so an owner must not wait for ScanFinished after
    // canceling. The number of rows delivered before that depends on timing, and only its upper
    // limit is checked.
    EXPECT_EQ(sink.fFinished, 0);
    EXPECT_LE(sink.fRows.size(), 600u);
}

TEST_F(EntryScannerTest, TheRuleAndTheAllDayFlagAreReadWhenAskedFor)
{
    MakeFolder("Tasks");
    MakeFolder("Appointments");
    // Tasks and appointments keep their rule under different attribute names, and both end up in
    // the row's repeat field.
    WriteTask(Folder() + "/Tasks", "weekly",
        { .summary = "weekly", .deadline = 1800000000, .more = { { "TASK:repeat", TypedText("FREQ=WEEKLY") } } });
    WriteTask(Folder() + "/Tasks", "once", { .summary = "once", .deadline = 1800000000 });
    WriteAppointment(Folder() + "/Appointments", "holiday",
        { .summary = "holiday",
            .start = 1800000000,
            .end = 1800086400,
            .more = { { "ICALENDAR:all_day", Typed("BOOL", "\1", 1) },
                { "APPOINTMENT:repeat", TypedText("FREQ=YEARLY") } } });
    // Both attributes exist here, but hold an empty rule and a false flag. The row must look as if
    // they were absent, just like "once".
    WriteAppointment(Folder() + "/Appointments", "meeting",
        { .summary = "meeting",
            .start = 1800000000,
            .end = 1800003600,
            .more = { { "ICALENDAR:all_day", Typed("BOOL", "\0", 1) }, { "APPOINTMENT:repeat", TypedText("") } } });
    struct Case {
        // Fields to read in addition to the usual ones. With 0 the stored rules and flags stay
        // unread, so the first case expects nothing even for "weekly" and "holiday".
        uint32 readFields;
        std::map<std::string, std::pair<std::string, bool>> expected; // summary: rule, all day
    } cases[] = {
        { 0,
            { { "weekly", { "", false } }, { "once", { "", false } }, { "holiday", { "", false } },
                { "meeting", { "", false } } } },
        { FIELD_REPEAT | FIELD_ALL_DAY,
            { { "weekly", { "FREQ=WEEKLY", false } }, { "once", { "", false } }, { "holiday", { "FREQ=YEARLY", true } },
                { "meeting", { "", false } } } },
    };
    for (const Case& c : cases) {
        ScanOptions options;
        options.readFields = c.readFields;
        std::vector<EntryRow> rows;
        ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &rows, nullptr, options), B_OK);
        ASSERT_EQ(rows.size(), 4u);
        for (const EntryRow& row : rows) {
            SCOPED_TRACE(row.summary.Std() + " reading " + std::to_string(c.readFields));
            // at() throws for a summary that is not in the table, so an unexpected row cannot pass
            // unnoticed.
            const auto& [rule, allDay] = c.expected.at(row.summary.Std());
            EXPECT_EQ(row.Has(FIELD_REPEAT), !rule.empty());
            EXPECT_EQ(row.repeat.Std(), rule);
            // The mark itself carries the answer: it is set for a stored 1 and not for a stored 0.
            EXPECT_EQ(row.Has(FIELD_ALL_DAY), allDay);
        }
    }
    // A single file's read takes them all.
    EntryRow row;
    ASSERT_EQ(EntryReader::Read((Folder() + "/Appointments/holiday").c_str(), &row), READ_ENTRY);
    EXPECT_TRUE(row.Has(FIELD_REPEAT) && row.Has(FIELD_ALL_DAY));
}
