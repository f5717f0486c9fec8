/*
 * Runs calendar synchronisation end to end and compares what both sides hold afterwards. Most
 * cases work against a real Radicale server, with a second client playing the other writer;
 * entries are made here, the run is started as a program or as an engine in this process, and both
 * sides are read back by UID. The engine form has a progress hook, through which a case edits or
 * stops the server at a chosen step. The last two cases use canned HTTP answers instead, to
 * control exactly what a listing or a fetch contains.
 */
#include "tests/support/CannedServer.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/Xattr.h"

#include "entries/Appointment.h"
#include "entries/Task.h"
#include "entryfiles/EntryStore.h"
#include "icalendar/EntryIndex.h"
#include "syncing/SyncEngine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One line of the other client's dump, split into its three columns.
struct PeerItem {
    std::string href;
    std::string uid;
    std::string summary;
};

// A minimal VTODO with CRLF line ends. The values go in unescaped, so a summary with a comma,
// semicolon or backslash would have to be passed already escaped.
std::string Todo(const std::string& uid, const std::string& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:" + uid
        + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nPRIORITY:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

// An entries folder and a Radicale with alice's calendars "tasks" (VTODO) and "events" (VEVENT), made by
// the other client; wendlow-cli sync runs with settings and state folders of the case's own.
class SyncServerTest : public testing::Test {
protected:
    // A skip or a failed ASSERT here keeps the case's body from running. The calendars have to be
    // made after the server is up, and the entries folders before a helper saves into them.
    void SetUp() override
    {
        std::string problem;
        if (!RadicaleServer::Available(&problem))
            GTEST_SKIP() << problem;
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();
        Peer({ "mkcalendar", "tasks", "VTODO", "Things to do" });
        Peer({ "mkcalendar", "events", "VEVENT", "Meetings" });
        fEntries = fFolder / "Wendlow";
        ASSERT_EQ(mkdir(fEntries.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((fEntries + "/Tasks/").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((fEntries + "/Appointments/").c_str(), 0700), 0);
        // The engine in this process keeps its state where the program's runs do.
        setenv("XDG_STATE_HOME", (fFolder / "state").c_str(), 1);
        // Both variables hold for the whole test process, and the next case's SetUp overwrites
        // them with its own folder.
        setenv("XDG_CONFIG_HOME", (fFolder / "config").c_str(), 1);
    }

    // A failing command is recorded with the server's log but does not end the case; the caller
    // still gets whatever was printed.
    std::string Peer(const std::vector<std::string>& arguments)
    {
        TestProcess::Outcome outcome = fServer.Peer(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err << "\nRadicale:\n" << fServer.Log();
        return outcome.out;
    }

    // The same file is reused for each put, which works because the command has finished with it
    // before this returns.
    std::string PeerPut(const std::string& collection, const std::string& data)
    {
        const std::string path = fFolder / "item.ics";
        // The temporary stream is closed at the end of this statement, so the data is on disk
        // before the other client reads it.
        std::ofstream(path, std::ios::binary) << data;
        return Peer({ "put", collection, path });
    }

    // The other client's view of a collection, by UID.
    std::map<std::string, PeerItem> PeerItems(const std::string& collection)
    {
        std::map<std::string, PeerItem> items;
        for (const std::string& line : Lines(Peer({ "dump", collection }))) {
            // Only the first two tabs split the line, so a summary may hold tabs itself. For "/a",
            // "u1" and "Buy" the tabs are at 2 and 5, which gives substr(0, 2), substr(3, 2) and
            // substr(6).
            size_t first = line.find('\t');
            size_t second = line.find('\t', first + 1);
            PeerItem item { line.substr(0, first), line.substr(first + 1, second - first - 1),
                line.substr(second + 1) };
            // Checked before the assignment below, which would silently replace the first item
            // with the second and hide a duplicate.
            EXPECT_EQ(items.count(item.uid), 0u) << "UID " << item.uid << " twice on the server";
            items[item.uid] = item;
        }
        return items;
    }

    // Saves a new task and returns its path, built from the folder and the entry's id. Cases use
    // that path to change, move or unlink the entry behind the engine's back.
    std::string MakeTask(const std::string& summary)
    {
        std::unique_ptr<Task> task(Task::NewIn((fEntries + "/Tasks/").c_str()));
        task->SetSummary(summary.c_str());
        task->SetPriority(2);
        EXPECT_TRUE(task->Save());
        return fEntries + "/Tasks/" + task->GetId().Std();
    }

    // The appointment lasts 1800 seconds, half an hour from the given start.
    std::string MakeAppointment(const std::string& summary, time_t start)
    {
        std::unique_ptr<Appointment> appointment(Appointment::NewIn((fEntries + "/Appointments/").c_str()));
        appointment->SetSummary(summary.c_str());
        appointment->SetStart(start);
        appointment->SetEnd(start + 1800);
        EXPECT_TRUE(appointment->Save());
        return fEntries + "/Appointments/" + appointment->GetId().Std();
    }

    // Opens the saved entry afresh and changes it as a user would between two runs. A failed
    // ASSERT leaves just this helper: the case goes on with the failure recorded.
    void SetSummary(const std::string& path, const std::string& summary)
    {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        Task task(ref);
        task.SetSummary(summary.c_str());
        ASSERT_TRUE(task.Save());
    }

    // The entries of a kind here, by UID, each summary; fails the case on a UID held twice.
    std::map<std::string, std::string> LocalItems(CalendarItem::Kind kind)
    {
        std::map<std::string, std::string> items;
        for (const entry_ref& ref : EntryIndex::List(fEntries.c_str(), kind)) {
            CalendarItem item;
            EXPECT_EQ(EntryStore::Read(ref, &item), B_OK) << ref.Path().Std();
            // As in PeerItems(), the check has to come before the assignment, or a second entry
            // with the same UID would vanish into the map.
            EXPECT_EQ(items.count(item.uid.Std()), 0u) << "UID " << item.uid.Std() << " twice here";
            items[item.uid.Std()] = item.summary.Std();
        }
        return items;
    }

    // The command line of a complete run without a settings file. The password is handed over
    // through a shell command; it is an argument to printf and not its format, so a percent sign
    // would survive, but a single quote would end the quoting.
    std::vector<std::string> Arguments(const std::string& password = "correct horse")
    {
        return { "--folder", fEntries, "sync", "--url", fServer.Url("/"), "--user", "alice", "--password-command",
            "printf '%s\\n' '" + password + "'" };
    }

    // Runs the program to its end and checks its exit status. The cases below expect 0 for a good
    // run, 2 for one that failed on the way and 1 for settings that are refused.
    TestProcess::Outcome Sync(const std::vector<std::string>& arguments, int expected = 0)
    {
        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = arguments;
        // The same two folders that SetUp() sets for this process, so program runs and RunEngine()
        // calls continue from each other's state.
        options.environment = { { "XDG_STATE_HOME", fFolder / "state" }, { "XDG_CONFIG_HOME", fFolder / "config" } };
        TestProcess process(options);
        TestProcess::Outcome outcome = process.Finish(std::chrono::seconds(300));
        EXPECT_EQ(outcome.status, expected) << process.Describe() << "\nRadicale:\n" << fServer.Log();
        return outcome;
    }
    TestProcess::Outcome Sync(int expected = 0) { return Sync(Arguments(), expected); }

    // The engine in this process, with a hook at each step.
    // dataWithListing off: the items are fetched after the listing, as from a server that does not
    // send their data with it.
    SyncReport RunEngine(std::function<void(const std::string&)> progress = nullptr, bool dataWithListing = true)
    {
        SyncEngine::Options options;
        options.folder = fEntries;
        // Asked for on each call, so a run after the server was restarted uses the address it has
        // then.
        options.account.url = fServer.Url("/");
        options.account.user = "alice";
        options.account.password = "correct horse";
        options.account.timeoutMs = 10'000;
        options.account.dataWithListing = dataWithListing;
        options.progress = std::move(progress);
        SyncEngine engine(options);
        SyncReport report;
        engine.Run(&report);
        return report;
    }

    // The report as text, for failure messages.
    static std::string Joined(const SyncReport& report)
    {
        std::string text;
        for (const std::string& line : report.Lines())
            text += line + "\n";
        return text;
    }

    TempFolder fFolder;
    RadicaleServer fServer;
    std::string fEntries;
};

// Covers the first upload: the other client has to see the same UIDs and summaries, and a second
// run has to find both sides in step.
TEST_F(SyncServerTest, WhatWendlowUploadsTheOtherClientReads)
{
    const std::string groceries = MakeTask("Groceries");
    // Comma and semicolon are special in iCalendar text, so this summary comes back equal only
    // when it is escaped on upload and unescaped by the reader.
    MakeTask("Taxes, 2026; \"quoted\"");
    MakeAppointment("Dentist", 1798790400);

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("3 uploaded"), std::string::npos) << outcome.out;

    // Read after the run, because a run may be what gives an entry its UID.
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 2u);
    for (const auto& [uid, summary] : tasks) {
        ASSERT_EQ(remote.count(uid), 1u) << uid;
        EXPECT_EQ(remote[uid].summary, summary);
    }
    std::map<std::string, PeerItem> events = PeerItems("events");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.begin()->second.summary, "Dentist");

    // The entry carries its href and ETag, as the kernel shows them.
    std::optional<std::string> href = GetXattr(groceries, "user.SYNC:href");
    ASSERT_TRUE(href.has_value());
    EXPECT_EQ(href->substr(0, 4), "CSTR");
    // The value starts after the four letters of the type code; "/alice/tasks/" is 13 characters
    // long.
    EXPECT_EQ(href->substr(4, 13), "/alice/tasks/");
    ASSERT_TRUE(GetXattr(groceries, "user.SYNC:etag").has_value());

    // Without a change on either side a second run must not send or fetch again; a wrongly
    // recorded ETag would show up here.
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
}

// Takes one item through a download, an edit on the server and an edit here, with a run after
// each. The UID stays "peer-1" throughout, which shows that the item is updated and not replaced.
TEST_F(SyncServerTest, WhatTheOtherClientWritesArrivesAndChangesGoBothWays)
{
    PeerPut("tasks", Todo("peer-1", "Written elsewhere"));
    Sync();
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks["peer-1"], "Written elsewhere");

    Peer({ "edit", "tasks", "peer-1", "Changed elsewhere" });
    Sync();
    EXPECT_EQ(LocalItems(CalendarItem::Kind::kTask)["peer-1"], "Changed elsewhere");

    std::vector<entry_ref> refs = EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask);
    // Still one entry after the server's edit: the new version went into the existing entry.
    ASSERT_EQ(refs.size(), 1u);
    SetSummary(refs[0].Path().Std(), "Changed here");
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;
    EXPECT_EQ(PeerItems("tasks")["peer-1"].summary, "Changed here");
}

// With an edit on each side since the last run, the version here keeps the UID on both sides, and
// the server's version lives on as a separate item marked as a conflicting copy.
TEST_F(SyncServerTest, ChangedOnBothSidesKeepsBoth)
{
    const std::string path = MakeTask("Plan the trip");
    Sync();
    // There is just one entry, so the first in the map is the one made above.
    const std::string uid = LocalItems(CalendarItem::Kind::kTask).begin()->first;
    SetSummary(path, "Plan the trip to Rome");
    Peer({ "edit", "tasks", uid, "Plan the trip to Oslo" });

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 conflict"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("conflict: \"Plan the trip to Rome\""), std::string::npos) << outcome.out;

    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[uid], "Plan the trip to Rome");
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 2u);
    EXPECT_EQ(remote[uid].summary, "Plan the trip to Rome");
    // The copy's UID is not known in advance, so it is looked for by its summary.
    std::set<std::string> summaries;
    for (const auto& [id, item] : remote)
        summaries.insert(item.summary);
    EXPECT_EQ(summaries.count("Plan the trip to Oslo (conflicting copy)"), 1u);

    // The copy has to be on both sides already; if it were on one only, this run would still have
    // something to transfer.
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
}

// Four entries cover the combinations: a deletion against a change, in both directions, and a
// plain deletion on each side. A change outweighs a deletion; a deletion of an unchanged item is
// carried over.
TEST_F(SyncServerTest, DeletedOnOneSideAndChangedOnTheOtherIsKept)
{
    const std::string kept = MakeTask("Deleted there, changed here");
    const std::string restored = MakeTask("Deleted here, changed there");
    const std::string goneHere = MakeTask("Deleted here only");
    MakeTask("Deleted there only");
    Sync();
    // Taken while the summaries are still the original ones. The map keeps those as keys, so the
    // UIDs can be looked up by them after the summaries have changed.
    std::map<std::string, std::string> uids;
    for (const auto& [uid, summary] : LocalItems(CalendarItem::Kind::kTask))
        uids[summary] = uid;

    Peer({ "delete", "tasks", uids["Deleted there, changed here"] });
    SetSummary(kept, "Changed here after all");
    // Unlinking the file is how an entry is deleted here; the run has to notice that an entry it
    // knew is gone.
    ASSERT_EQ(unlink(restored.c_str()), 0);
    Peer({ "edit", "tasks", uids["Deleted here, changed there"], "Changed there after all" });
    ASSERT_EQ(unlink(goneHere.c_str()), 0);
    Peer({ "delete", "tasks", uids["Deleted there only"] });

    TestProcess::Outcome outcome = Sync();
    // "Deleted there only" goes here, "Deleted here only" goes on the server, and the other two
    // are the ones kept.
    EXPECT_NE(outcome.out.find("1 deleted here"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("1 deleted on the server"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("2 kept against deletions"), std::string::npos) << outcome.out;

    // Both sides must end with exactly these two items under their old UIDs, so a kept item is
    // restored as itself and not as a new one.
    const std::map<std::string, std::string> expected = {
        { uids["Deleted there, changed here"], "Changed here after all" },
        { uids["Deleted here, changed there"], "Changed there after all" },
    };
    EXPECT_EQ(LocalItems(CalendarItem::Kind::kTask), expected);
    std::map<std::string, std::string> remote;
    for (const auto& [uid, item] : PeerItems("tasks"))
        remote[uid] = item.summary;
    EXPECT_EQ(remote, expected);
}

TEST_F(SyncServerTest, AWrongPasswordIsRefusedAndChangesNothing)
{
    const std::string path = MakeTask("Secret");
    std::vector<std::string> names = ListXattrs(path);
    // Status 2 marks a run that failed, as opposed to 1 for settings that are refused before it.
    TestProcess::Outcome outcome = Sync(Arguments("wrong horse"), 2);
    EXPECT_NE(outcome.err.find("refused"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("wrong horse"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(outcome.out.find("wrong horse"), std::string::npos) << "the password is never shown";
    // The task must not have reached the server.
    EXPECT_TRUE(PeerItems("tasks").empty());
}

// Covers the gap between listing and upload: an edit that arrives in it has to end as a conflict
// within the same run, with neither version lost.
TEST_F(SyncServerTest, AnotherWriterBetweenListingAndUploadIsFetchedNeverOverwritten)
{
    const std::string path = MakeTask("Book the hall");
    // The first run puts the item on both sides, so the later upload replaces a version that the
    // engine already knows.
    Sync();
    const std::string uid = LocalItems(CalendarItem::Kind::kTask).begin()->first;
    SetSummary(path, "Book the small hall");

    bool written = false;
    // The hook acts on the first step whose text begins with "Sending"; rfind(x, 0) == 0 is a test
    // for a prefix.
    SyncReport report = RunEngine([&](const std::string& step) {
        // The other client writes after this run listed the collection and before it sends.
        if (!written && step.rfind("Sending", 0) == 0) {
            // Set before the edit, so that later "Sending" steps leave the server alone and one
            // conflict is all there can be.
            written = true;
            Peer({ "edit", "tasks", uid, "Book the big hall" });
        }
    });
    // Without this check the case could pass without the edit having taken place.
    ASSERT_TRUE(written);
    // A conflict is a regular outcome and does not count as a failure.
    EXPECT_FALSE(report.Failed()) << Joined(report);
    ASSERT_EQ(report.conflicts.size(), 1u) << Joined(report);

    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 2u);
    EXPECT_EQ(remote[uid].summary, "Book the small hall");
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    ASSERT_EQ(tasks.size(), 2u);
    // With the known UID taken out, what remains is the copy.
    tasks.erase(uid);
    EXPECT_EQ(tasks.begin()->second, "Book the big hall (conflicting copy)");
    // The copy has the same UID on both sides, so it was uploaded in this run too.
    EXPECT_EQ(remote[tasks.begin()->first].summary, "Book the big hall (conflicting copy)");
}

TEST_F(SyncServerTest, AServerStoppedInTheMiddleLeavesWhatTheNextRunFinishes)
{
    // Stopped before the uploads; before the fetch of what the listing did not bring (a server that sends no
    // data with it); while the items that came with the listing are stored here, with uploads still to go.
    size_t expected = 0;
    // The text doubles as the prefix of the progress step at which the server is stopped. All
    // stages share one folder and one server, so each also has to cope with the items the earlier
    // ones left.
    for (const char* stage : { "Sending", "Fetching", "Storing" }) {
        SCOPED_TRACE(stage);
        const std::string tag = stage;
        // "Sending" makes all 20 here and "Fetching" all 20 on the server; "Storing" alternates,
        // 10 here and 10 there, so that uploads are still due while downloads are being stored.
        for (int i = 0; i < 20; i++) {
            const std::string name = tag + " " + std::to_string(i);
            if (tag == "Sending" || (tag == "Storing" && i % 2 == 0))
                MakeTask("Here " + name);
            else
                PeerPut("tasks", Todo("there-" + tag + std::to_string(i), "There " + name));
        }
        // The total over the stages so far: 20, 40, then 60 on each side.
        expected += 20;
        bool stopped = false;
        // The last argument turns off data with the listing for "Fetching" alone; otherwise the
        // items would arrive with the listing and leave nothing to fetch.
        SyncReport report = RunEngine(
            [&](const std::string& step) {
                if (!stopped && step.rfind(stage, 0) == 0) {
                    stopped = true;
                    // Stopped from inside the hook, so the server is gone before the engine goes
                    // on with the step it has just announced.
                    fServer.Stop();
                }
            },
            tag != "Fetching");
        ASSERT_TRUE(stopped);
        // The run has to report the lost server, and with an error in words, not end as if it were
        // complete.
        EXPECT_TRUE(report.Failed()) << Joined(report);
        EXPECT_FALSE(report.errors.empty());
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();

        // One run has to finish the work, and the one after it must find nothing left; a duplicate
        // or a forgotten item would show there or in the counts.
        report = RunEngine();
        EXPECT_FALSE(report.Failed()) << Joined(report);
        report = RunEngine();
        EXPECT_EQ(report.Summary(), "nothing to do, all in step") << Joined(report);
        std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
        std::map<std::string, PeerItem> remote = PeerItems("tasks");
        EXPECT_EQ(tasks.size(), expected);
        // Equal counts together with the check by UID below mean that the two sides hold the same
        // items.
        EXPECT_EQ(remote.size(), tasks.size());
        for (const auto& [uid, summary] : tasks)
            EXPECT_EQ(remote[uid].summary, summary) << uid;
    }
}

// Kills the program outright, so that it cannot tidy up or save anything at the end. What it had
// recorded until then must be enough for the next run to tell uploaded items from those still to
// send.
TEST_F(SyncServerTest, ARunKilledAnywhereIsFinishedByTheNextWithoutLossOrDuplicates)
{
    constexpr int kEntries = 300;
    for (int i = 0; i < kEntries; i++)
        MakeTask("Entry " + std::to_string(i));
    // These come from the server, so the interrupted run has work in both directions.
    for (int i = 0; i < 100; i++)
        PeerPut("tasks", Todo("peer-" + std::to_string(i), "Peer " + std::to_string(i)));
    // Radicale keeps each item of a collection as a file in this folder, which lets the case watch
    // the uploads without asking the server.
    const std::string stored = fServer.StorageFolder() + "/collection-root/alice/tasks";

    TestProcess::Options options;
    options.program = WENDLOW_CLI;
    options.arguments = Arguments();
    options.environment = { { "XDG_STATE_HOME", fFolder / "state" }, { "XDG_CONFIG_HOME", fFolder / "config" } };
    TestProcess process(options);
    // Killed once the uploads have begun: some items are on the server, the rest not yet.
    for (int wait = 0; wait < 3000; wait++) {
        std::optional<std::vector<std::string>> names = ListFolder(stored);
        // The folder starts out with the peer's 100 items; the margin above them shows that the
        // run has begun to add its own.
        if (names.has_value() && names->size() > 110)
            break;
        // A program that has ended by itself will add no more files, so waiting on would be
        // pointless.
        if (!process.Running())
            break;
        std::this_thread::sleep_for(5ms);
    }
    process.Kill();

    // This run does the rest of the work, and the next one proves that nothing was left over.
    Sync();
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    // 300 made here and 100 from the peer: 400 on each side. An item uploaded twice would raise
    // the count, a lost one would lower it.
    EXPECT_EQ(tasks.size(), size_t(kEntries + 100));
    EXPECT_EQ(remote.size(), size_t(kEntries + 100));
    for (const auto& [uid, summary] : tasks)
        EXPECT_EQ(remote[uid].summary, summary) << uid;
}

// Whether the process is wendlow-sync (wendlow-cli runs it in its place) with a socket open: its run is
// under way, in a request.
bool InRequest(pid_t pid)
{
    const std::string process = "/proc/" + std::to_string(pid);
    // The kernel cuts this name to 15 characters; "wendlow-sync" has 12 and can be compared whole.
    // Before wendlow-cli has been replaced the name is another one, and the answer is false.
    std::ifstream comm(process + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "wendlow-sync")
        return false;
    // The process may end between the two reads; a folder that cannot be listed then counts as
    // having no sockets.
    std::optional<std::vector<std::string>> fds = ListFolder(process + "/fd");
    for (const std::string& fd : fds.value_or(std::vector<std::string>())) {
        char target[256];
        // readlink() adds no terminating zero, so the string below is built from the length. It
        // returns -1 when the descriptor was closed meanwhile, which the length check passes over.
        const ssize_t length = readlink((process + "/fd/" + fd).c_str(), target, sizeof(target) - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)).rfind("socket:", 0) == 0)
            return true;
    }
    return false;
}

// Ctrl+C stops `wendlow-cli sync` as an interruption does: the run says so and fails, and the next finishes
// it without loss or duplicates.
TEST_F(SyncServerTest, CtrlCStopsARunThatTheNextFinishes)
{
    for (int i = 0; i < 3; i++)
        MakeTask("Entry " + std::to_string(i));
    // A server that does not answer holds the run in its first request.
    fServer.Pause();
    // Built by hand instead of through Sync(), which would wait for the end and leave no moment to
    // send the signal.
    TestProcess::Options options;
    options.program = WENDLOW_CLI;
    options.arguments = Arguments();
    options.environment = { { "XDG_STATE_HOME", fFolder / "state" }, { "XDG_CONFIG_HOME", fFolder / "config" } };
    TestProcess process(options);
    // Only a guard against a hang: the request begins within moments of the start.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    // Ends when the request is under way, when the program has exited or when the time is up; the
    // ASSERT after it tells the first from the other two.
    while (process.Running() && !InRequest(process.Pid()) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(InRequest(process.Pid())) << process.Describe();
    // The program that does the run has taken the place of wendlow-cli under the same process id,
    // so the signal reaches it directly.
    ASSERT_EQ(kill(process.Pid(), SIGINT), 0);
    // Waited for while the server is still paused: were it resumed first, the held request could
    // be answered and the run could go on instead of stopping.
    TestProcess::Outcome outcome = process.Finish();
    fServer.Resume();
    EXPECT_EQ(outcome.status, 2) << process.Describe();
    // Stopped in its request (or, had the request just ended, between two steps).
    EXPECT_TRUE(outcome.err.find("was canceled") != std::string::npos
        || outcome.err.find("stopped before the end") != std::string::npos)
        << process.Describe();

    // All three are still to be sent, since the paused server took nothing from the stopped run.
    outcome = Sync();
    EXPECT_NE(outcome.out.find("3 uploaded"), std::string::npos) << outcome.out;
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    EXPECT_EQ(LocalItems(CalendarItem::Kind::kTask).size(), 3u);
    EXPECT_EQ(PeerItems("tasks").size(), 3u);
}

// Checks that a large collection arrives complete, and that a few changes in it cause just those
// uploads.
TEST_F(SyncServerTest, AThousandsOfItemsCollectionArrivesWholeAndOnce)
{
    constexpr int kItems = 5000;
    std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\n";
    // One calendar object holds all the tasks, told apart by UID; uploading it once is much
    // quicker than 5000 single puts.
    for (int i = 0; i < kItems; i++)
        calendar += "BEGIN:VTODO\r\nUID:item-" + std::to_string(i) + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Item "
            + std::to_string(i) + "\r\nEND:VTODO\r\n";
    calendar += "END:VCALENDAR\r\n";
    std::ofstream(fFolder / "many.ics", std::ios::binary) << calendar;
    Peer({ "upload", "tasks", fFolder / "many.ics" });

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("5000 downloaded"), std::string::npos) << outcome.out;
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    // The map is keyed by UID, so this size means 5000 different UIDs.
    ASSERT_EQ(tasks.size(), size_t(kItems));
    // A sample of 11 items, from 0 in steps of 499 up to 4990.
    for (int i = 0; i < kItems; i += 499)
        EXPECT_EQ(tasks["item-" + std::to_string(i)], "Item " + std::to_string(i));

    std::vector<entry_ref> refs = EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask);
    // Takes entries 0, 400 and so on up to 3600: ten different ones spread over the list.
    for (size_t i = 0; i < 10; i++)
        SetSummary(refs[i * 400].Path().Std(), "Changed " + std::to_string(i));
    outcome = Sync();
    // Compares the whole first line; searching for "10 uploaded" would also accept "110 uploaded".
    EXPECT_EQ(Lines(outcome.out).front(), "10 uploaded") << outcome.out;
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    // Counts the entries themselves, so an extra one would show even with a UID already in use.
    EXPECT_EQ(EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask).size(), size_t(kItems));
}

// Each case writes one settings file and runs the program with nothing but the folder on its
// command line, so address, user and password command have to come from the file.
TEST_F(SyncServerTest, TheSettingsFileIsReadAndGuarded)
{
    MakeTask("Configured");
    ASSERT_EQ(mkdir((fFolder / "config").c_str(), 0700), 0);
    const std::string settings = fFolder / "config/wendlow_sync";
    const std::vector<std::string> sync = { "--folder", fEntries, "sync" };
    // The mode is set with chmod() because creating a file is subject to the umask, and rewriting
    // an existing one keeps the mode from the case before.
    auto write = [&](const std::string& text, mode_t mode) {
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
        chmod(settings.c_str(), mode);
    };
    // The part most cases have in common; it ends in a newline, so a case can append its own
    // lines.
    const std::string account = "url = " + fServer.Url("/") + "\nuser = alice\nfolder = " + fEntries + "\n";
    // The order matters: the usable file comes last and expects "1 uploaded", which holds only if
    // none of the cases before it has sent the entry.
    const struct {
        const char* name;
        std::string text;
        mode_t mode;
        int status;
        const char* message;
    } cases[] = {
        { "a password in the file", account + "password = correct horse\n", 0600, 1, "never kept in this file" },
        { "others may write it", account + "password_command = echo 'correct horse'\n", 0666, 1, "others may change" },
        { "an unknown key", account + "colour = blue\n", 0600, 1, "unknown key \"colour\"" },
        { "plain http elsewhere",
            "url = http://dav.example.com/\nuser = alice\npassword_command = echo x\nfolder = " + fEntries + "\n", 0600,
            1, "allow_insecure_http = yes" },
        { "a password command that fails", account + "password_command = false\n", 0600, 1, "failed with status 1" },
        { "a password command that is not there", account + "password_command = /nonexistent/pass show\n", 0600, 1,
            "was not found" },
        { "turned off", account + "password_command = echo x\nenabled = no\n", 0600, 1, "turned off" },
        { "usable", "# mine\n" + account + "password_command = echo 'correct horse'\ninterval = 5m\n", 0600, 0,
            "1 uploaded" },
    };
    for (const auto& c : cases) {
        write(c.text, c.mode);
        TestProcess::Outcome outcome = Sync(sync, c.status);
        // The message may be on either stream: the refusals and the summary of the good run are
        // searched for in the same way.
        EXPECT_NE((outcome.out + outcome.err).find(c.message), std::string::npos)
            << c.name << ": " << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err.find("correct horse"), std::string::npos) << c.name;
    }
}

// A run may skip reading entries it already knows. This case makes two changes that such a
// shortcut could miss: an attribute rewritten in place, and another file put under the same name.
TEST_F(SyncServerTest, AnEntryChangedAfterARunThatKnewItIsStillSeen)
{
    const std::string first = MakeTask("Changed by setfattr");
    const std::string second = MakeTask("Replaced by another file");
    Sync();
    // Read again by a run long enough after its change that the run may trust what it read.
    std::this_thread::sleep_for(1200ms);
    // Nothing has changed here, so this run can record the entries as known; the changes below
    // then have to be noticed against that record.
    Sync();
    std::map<std::string, std::string> uids;
    for (const auto& [uid, summary] : LocalItems(CalendarItem::Kind::kTask))
        uids[summary] = uid;

    // Written past the Task class, so the value must be in the stored form itself: the type code,
    // the text and a closing zero byte.
    ASSERT_TRUE(SetXattr(first, "user.TASK:summary", TypedText("Changed behind our back")));
    // Another file in its place, with the same attributes but one: another inode.
    const std::string copy = fFolder / "copy";
    // Moved out of the entries folder, so the run does not find it as a second entry with the same
    // UID. It also stays in existence, which keeps its inode from being reused for the new file.
    ASSERT_EQ(rename(second.c_str(), copy.c_str()), 0);
    // O_EXCL makes sure that this creates a new file and does not open an old one.
    close(open(second.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644));
    // Copies the UID and the sync attributes too, so the new file passes for the same item, and
    // the summary set afterwards is its one differing attribute.
    for (const std::string& name : ListXattrs(copy))
        ASSERT_TRUE(SetXattr(second, name, *GetXattr(copy, name)));
    ASSERT_TRUE(SetXattr(second, "user.TASK:summary", TypedText("Replaced indeed")));

    TestProcess::Outcome outcome = Sync();
    // Both entries are uploaded as changes to known items; the old UIDs below now lead to the new
    // summaries.
    EXPECT_NE(outcome.out.find("2 uploaded"), std::string::npos) << outcome.out;
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    EXPECT_EQ(remote[uids["Changed by setfattr"]].summary, "Changed behind our back");
    EXPECT_EQ(remote[uids["Replaced by another file"]].summary, "Replaced indeed");
}

// The event has parts such as a recurrence rule, an attendee and an alarm. An edit here has to
// change its own properties within the server's data and leave those parts in place.
TEST_F(SyncServerTest, AChangeHereKeepsWhatTheEntryHasNoFieldFor)
{
    PeerPut("events",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VEVENT\r\nUID:rich-1\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:20260105T090000Z\r\nDTEND:20260105T100000Z\r\nSUMMARY:Stand-up\r\n"
        "LOCATION:Room 4\\, second floor\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n"
        "ATTENDEE;CN=Bea:mailto:bea@example.com\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\n"
        "TRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    Sync();
    std::vector<entry_ref> refs = EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kAppointment);
    ASSERT_EQ(refs.size(), 1u);
    entry_ref ref = refs[0];
    Appointment appointment(ref);
    appointment.SetSummary("Stand-up, moved");
    // Moves the event by 1800 seconds: the start goes from 09:00 to 09:30 UTC, hence
    // DTSTART:20260105T093000Z below.
    appointment.SetStart(appointment.GetStart() + 1800);
    appointment.SetEnd(appointment.GetEnd() + 1800);
    ASSERT_TRUE(appointment.Save());
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;

    // The item as the server stores it, since the dump would show no more than its summary.
    const std::string item = Peer({ "get", "events", "rich-1" });
    for (const char* kept :
        { "SUMMARY:Stand-up\\, moved", "DTSTART:20260105T093000Z", "LOCATION:Room 4\\, second floor",
            "RRULE:FREQ=WEEKLY;COUNT=10", "mailto:bea@example.com", "BEGIN:VALARM", "TRIGGER:-PT10M" })
        EXPECT_NE(item.find(kept), std::string::npos) << kept << " in\n" << item;
    // The line end is part of the search, so the new summary, which begins with the same words,
    // does not match. A hit would mean that the old line was left beside the new one.
    EXPECT_EQ(item.find("SUMMARY:Stand-up\r\n"), std::string::npos) << "one SUMMARY, ours:\n" << item;
}

// Three saved tasks, of which one may be uploaded: a folder of any name is searched, a hidden one
// is not, and a file in the right folder still needs the right type.
TEST_F(SyncServerTest, EntriesAreFoundInAnySubfolderByTheirTypeButNotInHiddenOnes)
{
    const std::string first = MakeTask("In a project folder");
    const std::string second = MakeTask("In a hidden folder");
    const std::string third = MakeTask("Not an entry at all");
    ASSERT_EQ(mkdir((fEntries + "/Projects").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((fEntries + "/.hidden").c_str(), 0700), 0);
    // Renaming keeps the extended attributes, so the file is still a task in its new place and
    // under its new name.
    ASSERT_EQ(rename(first.c_str(), (fEntries + "/Projects/garden").c_str()), 0);
    ASSERT_EQ(rename(second.c_str(), (fEntries + "/.hidden/secret").c_str()), 0);
    // Replaces the type and leaves all the task's other attributes, so the type alone decides.
    ASSERT_TRUE(SetXattr(third, "user.mime_type", "text/plain"));

    TestProcess::Outcome outcome = Sync();
    // The whole first line is compared, so a second upload would fail the case.
    EXPECT_EQ(Lines(outcome.out).front(), "1 uploaded") << outcome.out;
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote.begin()->second.summary, "In a project folder");
}

// A server that answers wrongly: the run fails in words, and nothing here changes.
// wendlow-cli sync of entries against a canned server's /alice/tasks/, its settings and state under folder.
TestProcess::Options CannedSyncOptions(const CannedServer& server, const std::string& entries, const TempFolder& folder)
{
    // Both collections are named on the command line, so the run begins with the listing and the
    // first canned answer is the answer to it.
    TestProcess::Options options;
    options.program = WENDLOW_CLI;
    options.arguments = { "--folder", entries, "sync", "--url", server.Url("/"), "--user", "alice",
        "--password-command", "echo pw", "--tasks", "/alice/tasks/", "--appointments", "/alice/tasks/" };
    options.environment = { { "XDG_STATE_HOME", folder / "state" }, { "XDG_CONFIG_HOME", folder / "config" } };
    return options;
}

// One saved task is run against each kind of bad answer. The folder and the sync state are shared
// by the cases, so each also starts from what the failures before it left.
TEST(SyncBadServer, MalformedOrCutShortAnswersFailTheRunAndChangeNothing)
{
    TempFolder folder;
    const std::string entries = folder / "Wendlow";
    ASSERT_EQ(mkdir(entries.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((entries + "/Tasks").c_str(), 0700), 0);
    std::unique_ptr<Task> task(Task::NewIn((entries + "/Tasks/").c_str()));
    task->SetSummary("Untouched");
    ASSERT_TRUE(task->Save());
    const std::string path = entries + "/Tasks/" + task->GetId().Std();

    // Gives a complete answer whose Content-Length matches its body; the cut short cases are
    // written out by hand because they promise more bytes than they send.
    auto answer = [](const std::string& head, const std::string& body) {
        return "HTTP/1.1 " + head + "\r\nContent-Type: application/xml\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    // A valid listing of one item with an ETag but without its data, so the run has to go on to a
    // fetch.
    const std::string listing = answer("207 Multi-Status",
        "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/alice/tasks/a.ics</d:href><d:propstat><d:prop>"
        "<d:getetag>\"1\"</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
        "<d:sync-token>http://example.com/sync/1</d:sync-token></d:multistatus>");
    // The answers are used one for each request: a single one spoils the listing, while the last
    // case gives a good listing and breaks off in the fetch after it.
    const struct {
        const char* name;
        std::vector<CannedServer::Answer> answers;
    } cases[] = {
        { "garbage", { { "\x01\x02 garbage\r\n\r\n" } } },
        { "not XML", { { answer("207 Multi-Status", "this is not <xml") } } },
        { "cut short",
            { { "HTTP/1.1 207 Multi-Status\r\nContent-Length: 5000\r\n\r\n<d:multistatus xmlns:d=\"DAV:\"><d:re" } } },
        { "a server error", { { answer("503 Service Unavailable", "") } } },
        { "a fetch cut short",
            { { listing },
                { "HTTP/1.1 207 Multi-Status\r\nContent-Length: 9000\r\n\r\n<d:multistatus "
                  "xmlns:d=\"DAV:\"><d:re" } } },
    };
    // Taken before the first run, so changes that add up over several cases would show as well.
    const std::vector<std::string> before = ListXattrs(path);
    for (const auto& c : cases) {
        CannedServer server(c.answers);
        TestProcess process(CannedSyncOptions(server, entries, folder));
        TestProcess::Outcome outcome = process.Finish();
        // Status 2 is a run that failed in an orderly way, with its reason on the error stream; a
        // crash would not give it.
        EXPECT_EQ(outcome.status, 2) << c.name << ": " << process.Describe();
        EXPECT_NE(outcome.err.find("wendlow-cli: sync: "), std::string::npos) << c.name << ": " << outcome.err;
        // A UID may be given once the server has answered at all; nothing else is written.
        std::vector<std::string> after = ListXattrs(path);
        std::erase(after, "user.ICALENDAR:uid");
        EXPECT_EQ(after, before) << c.name;
        // An attribute that is missing reads as nothing and compares unequal, so this also catches
        // a lost summary.
        EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("Untouched")) << c.name;
        // The item a.ics from the good listing must not have left a file behind when its fetch
        // broke off.
        EXPECT_EQ(ListFolder(entries + "/Tasks")->size(), 1u) << c.name;
    }
}

// Items whose data the listing lacks (a server that does not send it, or a 404 for it) are fetched, and only
// those: what came with the listing is stored as it came.
TEST(SyncPartialListing, ItemsWithoutDataInTheListingAreFetchedTheOthersNot)
{
    // Wraps the given responses in a complete HTTP answer, with a sync token as a listing has it;
    // the answer to the fetch is built with it as well.
    auto multistatus = [](const std::string& inner) {
        const std::string body = "<d:multistatus xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\">" + inner
            + "<d:sync-token>http://example.com/sync/1</d:sync-token></d:multistatus>";
        return "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
            + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    auto ok = [](const std::string& prop) {
        return "<d:propstat><d:prop>" + prop + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
    };
    // An item's name gives both its href and its ETag: "a" becomes /alice/tasks/a.ics with the
    // ETag "a1", quotes included. The rest is where the data, a 404 for it or nothing goes.
    auto item = [&](const std::string& name, const std::string& rest) {
        return "<d:response><d:href>/alice/tasks/" + name + ".ics</d:href>"
            + ok("<d:getetag>\"" + name + "1\"</d:getetag>") + rest + "</d:response>";
    };
    // The calendar text goes into the XML as it is, which works because it has no ampersand or
    // angle bracket.
    auto data = [&](const std::string& name) {
        return ok("<c:calendar-data>" + Todo(name, "Summary " + name) + "</c:calendar-data>");
    };
    // The item is there but this one property is not: the 404 belongs to the data and not to the
    // item, so a fetch is still due.
    const std::string notFound = "<d:propstat><d:prop><c:calendar-data/></d:prop><d:status>HTTP/1.1 404 Not "
                                 "Found</d:status></d:propstat>";
    // Here the 404 belongs to the whole item, which no longer exists on the server, so it must be
    // neither fetched nor counted.
    const std::string gone
        = "<d:response><d:href>/alice/tasks/gone.ics</d:href><d:status>HTTP/1.1 404 Not Found</d:status></d:response>";
    // The names in fetched are the items whose data the listing lacks, and thus those the second
    // request has to ask for.
    const struct {
        const char* name;
        std::string listing;
        std::vector<std::string> fetched;
    } cases[] = {
        { "data for some, a 404 for one, nothing for one",
            multistatus(item("a", data("a")) + item("b", notFound) + item("c", "") + gone), { "b", "c" } },
        { "no data at all", multistatus(item("a", "") + item("b", "") + item("c", "")), { "a", "b", "c" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so no state from the one before makes the items look
        // known.
        TempFolder folder;
        const std::string entries = folder / "Wendlow";
        ASSERT_EQ(mkdir(entries.c_str(), 0700), 0);
        // The answer to the second request, with data for just the items it should ask for;
        // anything else wanted would be missing from it.
        std::string fetch;
        for (const std::string& name : c.fetched)
            fetch += "<d:response><d:href>/alice/tasks/" + name + ".ics</d:href>"
                + ok("<d:getetag>\"" + name + "1\"</d:getetag><c:calendar-data>" + Todo(name, "Summary " + name)
                    + "</c:calendar-data>")
                + "</d:response>";
        // Two answers for two requests: the listing, then the fetch.
        CannedServer server({ { c.listing }, { multistatus(fetch) } });
        TestProcess process(CannedSyncOptions(server, entries, folder));
        TestProcess::Outcome outcome = process.Finish();
        EXPECT_EQ(outcome.status, 0) << process.Describe();
        // Three in both cases, whether the data came with the listing or by the fetch.
        EXPECT_NE(outcome.out.find("3 downloaded"), std::string::npos) << outcome.out;

        std::map<std::string, std::string> summaries;
        for (const entry_ref& ref : EntryIndex::List(entries.c_str(), CalendarItem::Kind::kTask)) {
            CalendarItem task;
            ASSERT_EQ(EntryStore::Read(ref, &task), B_OK);
            summaries[task.uid.Std()] = task.summary.Std();
            // The ETag is stored with its quotes, as the server sent it: "a1" in quotes for the
            // item with UID a.
            EXPECT_EQ(GetXattr(ref.Path().Std(), "user.SYNC:etag"), TypedText("\"" + task.uid.Std() + "1\""));
        }
        EXPECT_EQ(summaries,
            (std::map<std::string, std::string> { { "a", "Summary a" }, { "b", "Summary b" }, { "c", "Summary c" } }));

        const std::vector<std::string> requests = server.Requests();
        // One listing and one fetch for all missing items together, not a request for each. It
        // also guards the indexing below.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].find("sync-collection"), std::string::npos) << requests[0];
        EXPECT_NE(requests[0].find("calendar-data"), std::string::npos) << "the listing asks for the data";
        EXPECT_NE(requests[1].find("calendar-multiget"), std::string::npos) << requests[1];
        for (const std::string name : { "a", "b", "c" }) {
            const bool wanted = std::find(c.fetched.begin(), c.fetched.end(), name) != c.fetched.end();
            // The angle brackets pin the match to a whole href element. In the first case b and c
            // must be in the request and a must not, as its data came with the listing.
            EXPECT_EQ(requests[1].find(">/alice/tasks/" + name + ".ics<") != std::string::npos, wanted) << name;
        }
    }
}

} // namespace
