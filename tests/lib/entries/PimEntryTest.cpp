#include "entries/Appointment.h"
#include "entries/Task.h"
#include "tests/lib/entries/EntryFixture.h"
#include "tests/support/EntryFiles.h"

#include <support/TypeConstants.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <thread>

namespace {

const long kExt4Magic = 0xEF53;

// Every attribute of a file with its bytes, as the kernel holds them.
std::map<std::string, std::string> AllXattrs(const std::string& path)
{
    std::map<std::string, std::string> all;
    for (const std::string& name : ListXattrs(path))
        all[name] = GetXattr(path, name).value_or("(unreadable)");
    return all;
}

// The time of the last change to the inode: an attribute write moves it, a read does not.
struct timespec ChangeTime(const std::string& path)
{
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_ctim;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Rules of every save: another program's changes, conflicts, and failed writes put back.
class PimEntryTest : public EntryFixture {
protected:
    // A Task file as another program would leave it, with the attributes given ("user." added).
    std::string TaskFile(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        return WriteEntryFile(fFolder / ("Tasks/" + name), "text/task", attributes);
    }

    std::string FullTaskFile(const std::string& name = "Groceries")
    {
        return TaskFile(name,
            { { "TASK:priority", TypedNumber<int32>("LONG", 1) }, { "TASK:status", TypedNumber<int16>("SHRT", 20) },
                { "TASK:summary", TypedText("before") }, { "TASK:description", TypedText("notes") },
                { "TASK:category", TypedText("Home") } });
    }

    // Why the folder does not refuse a value of 5,000 bytes (it is not on ext4, or that ext4 keeps
    // large values in inodes of their own), or empty where it does.
    std::string WhyNoExt4AttributeLimit()
    {
        struct statfs info = {};
        if (statfs(fFolder.Path().c_str(), &info) != 0)
            return fFolder.Path() + ": " + strerror(errno);
        if (info.f_type != kExt4Magic)
            return fFolder.Path() + " is not on ext4 (set TMPDIR to a folder on ext4)";
        std::string probe = fFolder / "probe";
        FILE* file = fopen(probe.c_str(), "w");
        if (file == nullptr)
            return probe + ": " + strerror(errno);
        fclose(file);
        bool fits = SetXattr(probe, "user.probe", std::string(5000, 'x'));
        unlink(probe.c_str());
        return fits ? "this ext4 keeps large values in inodes of their own (ea_inode)" : "";
    }

    // A value too large for the file: 5,000 bytes overflow ext4's one block for all attributes of a
    // file; 70,000 pass the kernel's 64 KiB for any one value on every file system.
    struct TooLarge {
        size_t size;
        status_t error;
    };
    static constexpr TooLarge kTooLarge[] = { { 5000, B_DEVICE_FULL }, { 70000, B_BUFFER_OVERFLOW } };

    // Whether the row can fail here; says so when it cannot.
    bool CanFail(const TooLarge& row)
    {
        if (row.size > 65536)
            return true;
        const std::string why = WhyNoExt4AttributeLimit();
        if (!why.empty())
            std::cout << "[ STEP ] " << row.size << " bytes: " << why << "\n";
        return why.empty();
    }
};

// The description is too long for the file: the writes before it (the summary, a deadline and a
// status the file lacked) are undone.
TEST_F(PimEntryTest, FailedSaveOfAnExistingFilePutsEveryAttributeBack)
{
    if (!HaveGetfattr())
        GTEST_SKIP() << "getfattr is not installed (scripts/install-deps installs attr)";

    struct Row {
        const char* what;
        bool loaded;
        TooLarge large;
    };
    std::vector<Row> rows;
    for (const TooLarge& large : kTooLarge) {
        if (CanFail(large)) {
            rows.push_back({ "a task loaded from its file", true, large });
            rows.push_back({ "a new task saved before", false, large });
        }
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SCOPED_TRACE(row.large.size);
        std::unique_ptr<Task> task;
        std::string path;
        if (row.loaded) {
            // No status and no deadline: the save adds both before it fails.
            path = TaskFile("Groceries",
                { { "TASK:priority", TypedNumber<int32>("LONG", 2) }, { "TASK:summary", TypedText("before") },
                    { "TASK:description", TypedText("notes") }, { "TASK:category", TypedText("Home") },
                    { "xdg.comment", "someone else's" } });
            task = std::make_unique<Task>(RefFor(path));
        } else {
            task = std::make_unique<Task>();
            task->SetSummary("before");
            ASSERT_TRUE(task->Save());
            path = PathIn("Tasks", task->GetId());
        }
        std::map<std::string, std::string> before = AllXattrs(path);
        std::optional<std::vector<std::string>> shownBefore = GetfattrLines(path);
        ASSERT_TRUE(shownBefore.has_value());

        task->SetSummary("after");
        task->SetDeadline(1766361600);
        task->SetCategory("Work");
        task->SetDescription(std::string(row.large.size, 'x'));
        EXPECT_FALSE(task->Save());
        EXPECT_EQ(task->GetLastError(), row.large.error) << "ENOSPC from ext4, E2BIG from the kernel";
        EXPECT_TRUE(task->IsModified());
        EXPECT_EQ(task->GetSummary(), "after") << "the record keeps its values";

        EXPECT_EQ(AllXattrs(path), before) << "the kernel's view of the file has not changed";
        EXPECT_EQ(GetfattrLines(path), shownBefore);
        EXPECT_FALSE(GetXattr(path, "user.TASK:deadline").has_value()) << "an attribute it added is removed";
        EXPECT_TRUE(fRegistry.GetCategories().empty());

        // Without the long text the same record saves all it holds.
        task->SetDescription("short");
        ASSERT_TRUE(task->Save());
        EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("after"));
        EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText("short"));
        EXPECT_EQ(GetXattr(path, "user.TASK:deadline"), TypedNumber<int32>("TIME", 1766361600));
        EXPECT_EQ(GetXattr(path, "user.TASK:status"), TypedNumber<int16>("SHRT", 0));
        ASSERT_EQ(unlink(path.c_str()), 0);
        fRegistry.DeleteCategory("Work");
    }
}

TEST_F(PimEntryTest, AppointmentWhoseSaveFailsIsPutBackToo)
{
    for (const TooLarge& large : kTooLarge) {
        SCOPED_TRACE(large.size);
        if (!CanFail(large))
            continue;
        std::string path = fFolder / ("Appointments/Meeting " + std::to_string(large.size));
        WriteEntryFile(path, "", { { "APPOINTMENT:summary", TypedText("before") } });
        std::map<std::string, std::string> before = AllXattrs(path);

        Appointment appointment(RefFor(path));
        appointment.SetStart(1766361600);
        appointment.SetEnd(1766365200);
        appointment.SetSummary("after");
        appointment.SetDescription(std::string(large.size, 'x'));
        EXPECT_FALSE(appointment.Save());
        EXPECT_EQ(appointment.GetLastError(), large.error);
        EXPECT_EQ(AllXattrs(path), before) << "no times, no type, the old summary";
    }
}

// Another program (a shell's setfattr, a sync) writes the file while the record is held.
TEST_F(PimEntryTest, WhatOnlyAnotherProgramChangedIsKept)
{
    struct Row {
        const char* what;
        std::function<void(const std::string&)> other;
        std::function<void(Task&)> mine;
        std::map<std::string, std::optional<std::string>> expected; // names without "user."
    };
    const Row rows[] = {
        { "they change the summary, I the priority",
            [](const std::string& p) { SetXattr(p, "user.TASK:summary", TypedText("theirs")); },
            [](Task& t) { t.SetPriority(3); },
            { { "TASK:summary", TypedText("theirs") }, { "TASK:priority", TypedNumber<int32>("LONG", 3) } } },
        { "they change the category, I change the status",
            [](const std::string& p) { SetXattr(p, "user.TASK:category", TypedText("Errands")); },
            [](Task& t) { t.SetStatus(80); },
            { { "TASK:category", TypedText("Errands") }, { "TASK:status", TypedNumber<int16>("SHRT", 80) } } },
        { "they add a deadline, I change the description",
            [](const std::string& p) { SetXattr(p, "user.TASK:deadline", TypedNumber<int32>("TIME", 1766361600)); },
            [](Task& t) { t.SetDescription("mine"); },
            { { "TASK:deadline", TypedNumber<int32>("TIME", 1766361600) },
                { "TASK:description", TypedText("mine") } } },
        { "we both set the summary to the same text",
            [](const std::string& p) { SetXattr(p, "user.TASK:summary", TypedText("same")); },
            [](Task& t) { t.SetSummary("same"); }, { { "TASK:summary", TypedText("same") } } },
        { "they remove the deadline it never had, I change the priority",
            [](const std::string& p) { lremovexattr(p.c_str(), "user.TASK:deadline"); },
            [](Task& t) { t.SetPriority(2); }, { { "TASK:priority", TypedNumber<int32>("LONG", 2) } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = FullTaskFile();
        Task task(RefFor(path));
        row.other(path);
        std::map<std::string, std::string> expected = AllXattrs(path);
        row.mine(task);
        for (const auto& [name, value] : row.expected) {
            if (value)
                expected["user." + name] = *value;
            else
                expected.erase("user." + name);
        }

        ASSERT_TRUE(task.Save()) << task.GetLastError();
        EXPECT_TRUE(task.GetConflicts().empty());
        EXPECT_FALSE(task.IsModified());
        EXPECT_EQ(AllXattrs(path), expected);

        // Saved again unchanged, the record does not bring its old values back.
        task.SetModified(true);
        ASSERT_TRUE(task.Save());
        EXPECT_EQ(AllXattrs(path), expected);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// What makes the file an entry of its kind is no value to keep: after a save the MIME type is the
// kind's and every attribute the record holds a value for is there in the kind's form, whatever another
// program did to it meanwhile, and whether or not the record changed it too.
TEST_F(PimEntryTest, SaveLeavesTheFileAnEntryOfItsKind)
{
    struct Row {
        const char* what;
        std::function<void(const std::string&)> other;
        std::function<void(Task&)> mine;
        std::map<std::string, std::optional<std::string>> expected; // names without "user."
    };
    const std::string home = TypedText("Home");
    const Row rows[] = {
        { "they remove the type", [](const std::string& p) { lremovexattr(p.c_str(), "user.mime_type"); }, nullptr,
            { { "mime_type", std::string("text/task") } } },
        { "they change the type", [](const std::string& p) { SetXattr(p, "user.mime_type", "text/plain"); }, nullptr,
            { { "mime_type", std::string("text/task") } } },
        { "they remove the category", [](const std::string& p) { lremovexattr(p.c_str(), "user.TASK:category"); },
            nullptr, { { "TASK:category", home } } },
        { "they remove the priority, I change it too",
            [](const std::string& p) { lremovexattr(p.c_str(), "user.TASK:priority"); },
            [](Task& t) { t.SetPriority(3); }, { { "TASK:priority", TypedNumber<int32>("LONG", 3) } } },
        { "they store the priority as a text",
            [](const std::string& p) { SetXattr(p, "user.TASK:priority", TypedText("2")); }, nullptr,
            { { "TASK:priority", TypedNumber<int32>("LONG", 1) } } },
        { "they store the status four bytes wide",
            [](const std::string& p) { SetXattr(p, "user.TASK:status", TypedNumber<int32>("SHRT", 30)); }, nullptr,
            { { "TASK:status", TypedNumber<int16>("SHRT", 20) } } },
        { "they store the summary without its NUL",
            [](const std::string& p) { SetXattr(p, "user.TASK:summary", std::string("CSTRtheirs")); }, nullptr,
            { { "TASK:summary", TypedText("before") } } },
        { "they add a deadline as a text",
            [](const std::string& p) { SetXattr(p, "user.TASK:deadline", TypedText("tomorrow")); }, nullptr,
            { { "TASK:deadline", std::nullopt } } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string path = FullTaskFile();
        std::map<std::string, std::string> expected = AllXattrs(path);
        Task task(RefFor(path));
        row.other(path);
        if (row.mine)
            row.mine(task);
        else
            task.SetDescription("mine");
        expected["user.TASK:description"] = row.mine ? TypedText("notes") : TypedText("mine");
        for (const auto& [name, value] : row.expected) {
            if (value)
                expected["user." + name] = *value;
            else
                expected.erase("user." + name);
        }

        ASSERT_TRUE(task.Save()) << task.GetLastError();
        EXPECT_TRUE(task.GetConflicts().empty());
        EXPECT_EQ(AllXattrs(path), expected);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

// Three writers of one task at once, each of another field: two records loaded, changed and saved on
// threads of their own, and a plain setxattr. A record takes its values and the base its save compares
// against from one read, so no save takes another writer's change for its own and writes the older
// value back. The race is real: many rounds, each checked through the kernel.
TEST_F(PimEntryTest, WritersOfDifferentFieldsRacingKeepEachOthersValues)
{
    std::string path = FullTaskFile();
    const int kRounds = 3000;
    int lost = 0;
    std::string firstLoss;
    for (int round = 0; round < kRounds && lost == 0; round++) {
        const std::string summary = "s" + std::to_string(round);
        const std::string description = "d" + std::to_string(round);
        const std::string category = "c" + std::to_string(round);
        std::atomic<int> ready { 0 };
        auto start = [&] {
            ready++;
            while (ready.load() < 3) { }
        };
        bool summarySaved = false;
        bool descriptionSaved = false;
        std::thread first([&] {
            start();
            Task task(RefFor(path));
            task.SetSummary(summary.c_str());
            summarySaved = task.Save();
        });
        std::thread second([&] {
            start();
            Task task(RefFor(path));
            task.SetDescription(description.c_str());
            descriptionSaved = task.Save();
        });
        std::thread third([&] {
            start();
            SetXattr(path, "user.TASK:category", TypedText(category));
        });
        first.join();
        second.join();
        third.join();
        ASSERT_TRUE(summarySaved && descriptionSaved) << "round " << round;
        if (GetXattr(path, "user.TASK:summary") != TypedText(summary)
            || GetXattr(path, "user.TASK:description") != TypedText(description)
            || GetXattr(path, "user.TASK:category") != TypedText(category)) {
            lost++;
            firstLoss = "round " + std::to_string(round) + ": " + GetXattr(path, "user.TASK:summary").value_or("-")
                + ", " + GetXattr(path, "user.TASK:description").value_or("-") + ", "
                + GetXattr(path, "user.TASK:category").value_or("-");
        }
    }
    EXPECT_EQ(lost, 0) << firstLoss;
}

TEST_F(PimEntryTest, BothChangingOneAttributeIsAConflictThatWritesNothing)
{
    std::string path = FullTaskFile();
    Task task(RefFor(path));
    task.SetSummary("mine");
    task.SetPriority(3);
    task.SetCategory("Work");
    ASSERT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("theirs")));
    ASSERT_TRUE(SetXattr(path, "user.TASK:category", TypedText("Errands")));
    std::map<std::string, std::string> theirs = AllXattrs(path);
    struct timespec changed = ChangeTime(path);

    EXPECT_FALSE(task.Save());
    EXPECT_EQ(task.GetLastError(), B_MISMATCHED_VALUES);
    EXPECT_EQ(task.GetConflicts(), (std::vector<BString> { "TASK:summary", "TASK:category" }));
    EXPECT_TRUE(task.IsModified());
    EXPECT_EQ(AllXattrs(path), theirs) << "not even the priority, which only I changed";
    EXPECT_TRUE(SameTime(ChangeTime(path), changed)) << "nothing at all was written";
    EXPECT_TRUE(fRegistry.GetCategories().empty());

    // Asked again without an answer in between, the same conflict.
    EXPECT_FALSE(task.Save());
    EXPECT_EQ(task.GetConflicts().size(), 2u);

    // Overwritten: my values over theirs, the rest as it is.
    ASSERT_TRUE(SetXattr(path, "user.xdg.comment", "added meanwhile"));
    task.OverrideConflicts();
    ASSERT_TRUE(task.Save()) << task.GetLastError();
    EXPECT_TRUE(task.GetConflicts().empty());
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("mine"));
    EXPECT_EQ(GetXattr(path, "user.TASK:category"), TypedText("Work"));
    EXPECT_EQ(GetXattr(path, "user.TASK:priority"), TypedNumber<int32>("LONG", 3));
    EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText("notes"));
    EXPECT_EQ(GetXattr(path, "user.xdg.comment"), "added meanwhile");
    EXPECT_EQ(fRegistry.GetCategories(), std::vector<BString> { "Work" });
}

TEST_F(PimEntryTest, ChangeAfterTheOverrideIsANewConflict)
{
    std::string path = FullTaskFile();
    Task task(RefFor(path));
    task.SetSummary("mine");
    ASSERT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("theirs")));
    EXPECT_FALSE(task.Save());
    task.OverrideConflicts();

    ASSERT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("theirs again")));
    EXPECT_FALSE(task.Save());
    EXPECT_EQ(task.GetLastError(), B_MISMATCHED_VALUES);
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("theirs again"));
}

TEST_F(PimEntryTest, UnchangedRecordSavedOverAnotherProgramsChangesKeepsThemAll)
{
    std::string path = FullTaskFile();
    Task task(RefFor(path));
    ASSERT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("theirs")));
    ASSERT_TRUE(SetXattr(path, "user.TASK:priority", TypedNumber<int32>("LONG", 2)));
    std::map<std::string, std::string> theirs = AllXattrs(path);
    struct timespec changed = ChangeTime(path);

    // A tool that loads, changes nothing and saves: nothing to write.
    ASSERT_TRUE(task.Save());
    EXPECT_EQ(AllXattrs(path), theirs);
    EXPECT_TRUE(SameTime(ChangeTime(path), changed));
}

// The rule holds between two saves of a new record as well as after a load.
TEST_F(PimEntryTest, NewRecordsLaterSaveKeepsWhatWasChangedSinceItsFirst)
{
    Task task;
    task.SetSummary("first");
    ASSERT_TRUE(task.Save());
    std::string path = PathIn("Tasks", task.GetId());
    ASSERT_TRUE(SetXattr(path, "user.TASK:description", TypedText("theirs")));

    task.SetStatus(50);
    ASSERT_TRUE(task.Save());
    EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText("theirs"));
    EXPECT_EQ(GetXattr(path, "user.TASK:status"), TypedNumber<int16>("SHRT", 50));

    // A file removed meanwhile is made again whole: nobody else's changes are in it.
    ASSERT_EQ(unlink(path.c_str()), 0);
    task.SetStatus(60);
    ASSERT_TRUE(task.Save());
    EXPECT_EQ(ListXattrs(path),
        (std::vector<std::string> { "user.TASK:category", "user.TASK:description", "user.TASK:priority",
            "user.TASK:status", "user.TASK:summary", "user.mime_type" }));
    EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("first"));
}

// The times of a dated record are the kind's attributes: removed by another program, they are written
// back by the next save, and so is the kind's type.
TEST_F(PimEntryTest, AppointmentTimesAnotherProgramRemovedAreWrittenBack)
{
    std::string path = fFolder / "Appointments/Meeting";
    WriteEntryFile(path, "",
        {
            { "APPOINTMENT:start", TypedNumber<int32>("TIME", 1766361600) },
            { "APPOINTMENT:end", TypedNumber<int32>("TIME", 1766365200) },
            { "APPOINTMENT:summary", TypedText("before") },
        });

    Appointment appointment(RefFor(path));
    appointment.SetSummary("mine");
    ASSERT_EQ(lremovexattr(path.c_str(), "user.APPOINTMENT:start"), 0);
    ASSERT_EQ(lremovexattr(path.c_str(), "user.APPOINTMENT:end"), 0);
    ASSERT_TRUE(SetXattr(path, "user.mime_type", "text/plain"));
    ASSERT_TRUE(appointment.Save());
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:start"), TypedNumber<int32>("TIME", 1766361600));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:end"), TypedNumber<int32>("TIME", 1766365200));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:summary"), TypedText("mine"));
    EXPECT_EQ(GetXattr(path, "user.mime_type"), "text/appointment");
    ASSERT_EQ(lremovexattr(path.c_str(), "user.APPOINTMENT:start"), 0);
    ASSERT_EQ(lremovexattr(path.c_str(), "user.APPOINTMENT:end"), 0);

    // Both change the start: a conflict, named by its attribute.
    Appointment again(RefFor(path));
    again.SetStart(1766400000);
    again.SetEnd(1766403600);
    ASSERT_TRUE(SetXattr(path, "user.APPOINTMENT:start", TypedNumber<int32>("TIME", 1766390000)));
    EXPECT_FALSE(again.Save());
    EXPECT_EQ(again.GetConflicts(), std::vector<BString> { "APPOINTMENT:start" });
    EXPECT_FALSE(GetXattr(path, "user.APPOINTMENT:end").has_value()) << "nothing written on a conflict";
}

// Values larger than a page, which tmpfs keeps: they are compared whole, not cut short.
TEST_F(PimEntryTest, LargeValuesOfAnotherProgramAreComparedWhole)
{
    char pattern[] = "/dev/shm/wendlow-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        GTEST_SKIP() << "no /dev/shm here";
    const std::string folder = pattern;
    const std::string path = folder + "/Groceries";
    WriteEntryFile(path, "");
    const std::string before(20000, 'b');
    const bool fits = SetXattr(path, "user.TASK:description", TypedText(before));
    if (fits) {
        EXPECT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("before")));
        EXPECT_TRUE(SetXattr(path, "user.mime_type", "text/task"));
        Task task(RefFor(path));
        EXPECT_EQ(task.GetDescription().Length(), 20000);
        // Another program changes the last byte only.
        const std::string theirs = before.substr(0, before.size() - 1) + "t";
        ASSERT_TRUE(SetXattr(path, "user.TASK:description", TypedText(theirs)));
        task.SetSummary("mine");
        EXPECT_TRUE(task.Save()) << task.GetLastError();
        EXPECT_EQ(GetXattr(path, "user.TASK:description"), TypedText(theirs));
        EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("mine"));

        ASSERT_TRUE(SetXattr(path, "user.TASK:description", TypedText(before)));
        task.SetDescription((before + "m").c_str());
        EXPECT_FALSE(task.Save());
        EXPECT_EQ(task.GetConflicts(), std::vector<BString> { "TASK:description" });
    }
    unlink(path.c_str());
    rmdir(folder.c_str());
    if (!fits)
        GTEST_SKIP() << "/dev/shm takes no attribute of 20,000 bytes";
}

} // namespace

// Another module's attribute goes into a new entry's first save, before the type; one absent is not
// there at all.
TEST_F(PimEntryTest, ExtraAttributesAreWrittenByTheFirstSave)
{
    std::unique_ptr<Task> task(Task::NewIn("Tasks/"));
    task->SetSummary("with a UID");
    task->SetExtraAttribute("ICALENDAR:uid", B_STRING_TYPE, "abc", 4);
    task->SetExtraAbsent("ICALENDAR:all_day");
    ASSERT_TRUE(task->Save());

    const std::string path = PathIn("Tasks", task->GetId());
    const std::map<std::string, std::string> all = AllXattrs(path);
    EXPECT_EQ(all.at("user.ICALENDAR:uid"), TypedText("abc"));
    EXPECT_EQ(all.count("user.ICALENDAR:all_day"), 0u);
    EXPECT_EQ(all.at("user.TASK:summary"), TypedText("with a UID"));
    EXPECT_EQ(all.at("user.mime_type"), "text/task");
}

// An extra attribute that the file system refuses fails the save, and the new file is removed.
TEST_F(PimEntryTest, AnExtraAttributeThatDoesNotFitLeavesNoFile)
{
    for (const TooLarge& row : kTooLarge) {
        SCOPED_TRACE(row.size);
        if (!CanFail(row))
            continue;
        std::unique_ptr<Task> task(Task::NewIn("Tasks/"));
        task->SetSummary("too much");
        const std::string large(row.size, 'x');
        task->SetExtraAttribute("ICALENDAR:uid", B_STRING_TYPE, large.c_str(), large.size() + 1);
        EXPECT_FALSE(task->Save());
        EXPECT_EQ(task->GetLastError(), row.error);
        EXPECT_TRUE(Files("Tasks").empty());
    }
}
