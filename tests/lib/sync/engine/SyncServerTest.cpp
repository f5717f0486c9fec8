/*
 * Runs whole syncs and compares the entries folder, the server and the next run's report.
 * SyncServerTest and SyncSeriesTest use a real Radicale that a second client also writes to; they
 * start wendlow-cli or run the engine in this process, where a progress hook lets a case act
 * between two steps. CannedSyncTest and the cases next to it use prepared answers, for replies
 * that a proper server would not give. Runs that build on each other must share the state folder
 * and the server's address, because the last run's state is found by them.
 */
#include "tests/support/CannedServer.h"
#include "tests/support/DavAnswers.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/Xattr.h"

#include "entries/Appointment.h"
#include "entries/EntryStore.h"
#include "entries/Task.h"
#include "icalendar/EntryIndex.h"
#include "sync/engine/SyncEngine.h"
#include "sync/settings/EntrySyncState.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// One line of the other client's dump of a collection, its three tab-separated fields in this
// order.
struct PeerItem {
    std::string href;
    std::string uid;
    std::string summary;
};

// A small task as the other client would write it. The summary goes in unescaped, so a caller must
// pass text that needs no iCalendar escaping; one case uses this to bring in a byte that is not
// UTF-8.
std::string Todo(const std::string& uid, const std::string& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:" + uid
        + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nPRIORITY:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

// An entries folder and a Radicale with alice's calendars "tasks" (VTODO) and "events" (VEVENT), made by
// the other client; wendlow-cli sync runs with settings and state folders of the case's own.
class SyncServerTest : public testing::Test {
protected:
    // A skip or a failed assertion here keeps the case's body from running. The server has to be
    // up before the calendars are made, since the other client makes them through it.
    void SetUp() override
    {
        std::string problem;
        if (!RadicaleServer::Available(&problem))
            GTEST_SKIP() << problem;
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();
        fServer.PeerOutput({ "mkcalendar", "tasks", "VTODO", "Things to do" });
        fServer.PeerOutput({ "mkcalendar", "events", "VEVENT", "Meetings" });
        fEntries = fFolder / "Wendlow";
        ASSERT_EQ(mkdir(fEntries.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((fEntries + "/Tasks/").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((fEntries + "/Appointments/").c_str(), 0700), 0);
        // The engine in this process keeps its state where the program's runs do.
        setenv("XDG_STATE_HOME", (fFolder / "state").c_str(), 1);
        // Both variables stay set in the test process when the case ends, until the next SetUp
        // points them at its own folder.
        setenv("XDG_CONFIG_HOME", (fFolder / "config").c_str(), 1);
    }

    // The other client's view of a collection, by UID.
    std::map<std::string, PeerItem> PeerItems(const std::string& collection)
    {
        std::map<std::string, PeerItem> items;
        for (const std::string& line : Lines(fServer.PeerOutput({ "dump", collection }))) {
            // For "a.ics\tu1\tMilk" the tabs are at 5 and 8, so the UID is the 2 characters from 6
            // on. The summary is everything after the second tab, even if it contains a tab
            // itself.
            size_t first = line.find('\t');
            size_t second = line.find('\t', first + 1);
            PeerItem item { line.substr(0, first), line.substr(first + 1, second - first - 1),
                line.substr(second + 1) };
            // Checked before the assignment, because the map would otherwise replace the first
            // item silently and a duplicate on the server would go unnoticed.
            EXPECT_EQ(items.count(item.uid), 0u) << "UID " << item.uid << " twice on the server";
            items[item.uid] = item;
        }
        return items;
    }

    // Saves a task through the same class the program uses and returns its path, which ends in the
    // entry's id. The object is released on return, so later changes go through SetSummary, which
    // opens the file again.
    std::string MakeTask(const std::string& summary)
    {
        std::unique_ptr<Task> task(Task::NewIn((fEntries + "/Tasks/").c_str()));
        task->SetSummary(summary.c_str());
        task->SetPriority(2);
        EXPECT_TRUE(task->Save());
        return fEntries + "/Tasks/" + task->GetId().Std();
    }

    // The appointment lasts 1800 seconds, so one starting at 10:00 ends at 10:30.
    std::string MakeAppointment(const std::string& summary, time_t start)
    {
        std::unique_ptr<Appointment> appointment(Appointment::NewIn((fEntries + "/Appointments/").c_str()));
        appointment->SetSummary(summary.c_str());
        appointment->SetStart(start);
        appointment->SetEnd(start + 1800);
        EXPECT_TRUE(appointment->Save());
        return fEntries + "/Appointments/" + appointment->GetId().Std();
    }

    // Reads the entry from disk, changes one field and saves it, so that whatever a sync wrote to
    // the entry in the meantime is kept. A failed ASSERT leaves only this helper; the case that
    // called it goes on, marked as failed.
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
        // Reads each entry from its file instead of trusting what a run reported. The duplicate
        // check comes before the assignment for the same reason as in PeerItems.
        std::map<std::string, std::string> items;
        for (const entry_ref& ref : EntryIndex::List(fEntries.c_str(), kind)) {
            CalendarItem item;
            EXPECT_EQ(EntryStore::Read(ref, &item), B_OK) << ref.Path().Std();
            EXPECT_EQ(items.count(item.uid.Std()), 0u) << "UID " << item.uid.Std() << " twice here";
            items[item.uid.Std()] = item.summary.Std();
        }
        return items;
    }

    // The password reaches the program as the output of a shell command. The single quotes keep
    // "correct horse" one argument to printf, so a password passed in here must not contain a
    // single quote.
    std::vector<std::string> Arguments(const std::string& password = "correct horse")
    {
        return { "--folder", fEntries, "sync", "--url", fServer.Url("/"), "--user", "alice", "--password-command",
            "printf '%s\\n' '" + password + "'" };
    }

    // Waits for the program to end and compares its exit status: 0 for a finished run, 2 for a run
    // that failed and 1 where the settings were refused. A mismatch prints the server's log as
    // well, as the cause is often on that side.
    TestProcess::Outcome Sync(const std::vector<std::string>& arguments, int expected = 0)
    {
        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = arguments;
        options.environment = { { "XDG_STATE_HOME", fFolder / "state" }, { "XDG_CONFIG_HOME", fFolder / "config" } };
        TestProcess process(options);
        TestProcess::Outcome outcome = process.Finish(std::chrono::seconds(300));
        EXPECT_EQ(outcome.status, expected) << process.Describe() << "\nRadicale:\n" << fServer.Log();
        return outcome;
    }
    // The usual run: the right password and a given status.
    TestProcess::Outcome Sync(int expected = 0) { return Sync(Arguments(), expected); }

    // The engine in this process, with a hook at each step.
    // dataWithListing off: the items are fetched after the listing, as from a server that does not
    // send their data with it.
    SyncReport RunEngine(std::function<void(const std::string&)> progress = nullptr, bool dataWithListing = true)
    {
        // Mirrors what Arguments passes on the command line, with the password given directly. A
        // failure does not end the case; it is in the returned report, which the caller has to
        // check.
        SyncEngine::Options options;
        options.folder = fEntries;
        options.account.url = fServer.Url("/");
        options.account.user = "alice";
        options.account.password = "correct horse";
        options.account.timeoutMs = 10'000;
        options.account.dataWithListing = dataWithListing;
        // Cases recognise a step by the start of its text, such as "Asking the server", "Sending",
        // "Fetching" or "Storing", and act inside the call. They rely on the engine waiting for
        // the hook to return before it goes on with that step.
        options.progress = std::move(progress);
        SyncEngine engine(options);
        SyncReport report;
        engine.Run(&report);
        return report;
    }

    // Only for failure messages: the report's lines as one text.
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

TEST_F(SyncServerTest, WhatWendlowUploadsTheOtherClientReads)
{
    // The second summary contains a comma, a semicolon and quotation marks. iCalendar text escapes
    // the first two with a backslash, so the summaries agree only if the upload escapes them as
    // the other client expects.
    const std::string groceries = MakeTask("Groceries");
    MakeTask("Taxes, 2026; \"quoted\"");
    // The start is 2027-01-01 08:00 UTC.
    MakeAppointment("Dentist", 1798790400);

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("3 uploaded"), std::string::npos) << outcome.out;

    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 2u);
    // The count is asserted before the lookup, because operator[] would add an empty item for a
    // missing UID and the failure would look like a wrong summary.
    for (const auto& [uid, summary] : tasks) {
        ASSERT_EQ(remote.count(uid), 1u) << uid;
        EXPECT_EQ(remote[uid].summary, summary);
    }
    std::map<std::string, PeerItem> events = PeerItems("events");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.begin()->second.summary, "Dentist");

    // The entry carries its href and ETag, as the kernel shows them.
    std::optional<std::string> href = GetXattr(groceries, "user.SYNC:href");
    // The attribute's value begins with a four-byte type tag, "CSTR", and the text follows.
    // "/alice/tasks/" is 13 characters long, hence the second substr.
    ASSERT_TRUE(href.has_value());
    EXPECT_EQ(href->substr(0, 4), "CSTR");
    EXPECT_EQ(href->substr(4, 13), "/alice/tasks/");
    ASSERT_TRUE(GetXattr(groceries, "user.SYNC:etag").has_value());

    // The run wrote an href and an ETag into the entries it uploaded. Finding nothing to do now
    // shows that those writes are not taken for edits here, and that the server's own uploads are
    // not reported back as changes.
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
}

// Past 2038 both ways: an entry whose start takes 8 bytes goes up as its moment, and an event of the
// other client's arrives in 8 bytes.
TEST_F(SyncServerTest, TimesPast2038GoBothWays)
{
    MakeAppointment("Far", 2219479200LL); // 2040-05-01 10:00 UTC
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;
    std::map<std::string, PeerItem> events = PeerItems("events");
    // The map is keyed by UID, so its only key is what the other client needs to fetch the item
    // whole. The end half an hour later has to come through as well.
    ASSERT_EQ(events.size(), 1u);
    const std::string data = fServer.PeerOutput({ "get", "events", events.begin()->first });
    EXPECT_NE(data.find("DTSTART:20400501T100000Z"), std::string::npos) << data;
    EXPECT_NE(data.find("DTEND:20400501T103000Z"), std::string::npos) << data;

    fServer.PeerPut("events",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VEVENT\r\nUID:peer-far\r\n"
        "DTSTAMP:20260101T000000Z\r\nDTSTART:20450101T100000Z\r\nDTEND:20450101T110000Z\r\nSUMMARY:Later\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    outcome = Sync();
    std::string arrived;
    for (const entry_ref& ref : EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kAppointment)) {
        // The sync picks the file name of an entry that it downloads, so the entry is looked for
        // by its UID attribute.
        if (GetXattr(ref.Path().Std(), "user.ICALENDAR:uid") == TypedText("peer-far"))
            arrived = ref.Path().Std();
    }
    ASSERT_FALSE(arrived.empty()) << outcome.out;
    // 2366877600 is 2045-01-01 10:00 UTC, past 2147483647, the largest value a signed 32-bit time
    // can hold. The cast to int64_t makes the expected attribute 8 bytes wide; the end is 3600
    // seconds later.
    EXPECT_EQ(GetXattr(arrived, "user.APPOINTMENT:start"), TypedNumber("TIME", int64_t(2366877600LL)));
    EXPECT_EQ(GetXattr(arrived, "user.APPOINTMENT:end"), TypedNumber("TIME", int64_t(2366881200LL)));
}

TEST_F(SyncServerTest, WhatTheOtherClientWritesArrivesAndChangesGoBothWays)
{
    // The same item makes three trips: created there, edited there, edited here. It keeps the UID
    // peer-1 throughout, so each run has to find the entry it belongs to and must not add another.
    fServer.PeerPut("tasks", Todo("peer-1", "Written elsewhere"));
    Sync();
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks["peer-1"], "Written elsewhere");

    fServer.PeerOutput({ "edit", "tasks", "peer-1", "Changed elsewhere" });
    Sync();
    EXPECT_EQ(LocalItems(CalendarItem::Kind::kTask)["peer-1"], "Changed elsewhere");

    // The entry was made by the sync, so its path is taken from the index.
    std::vector<entry_ref> refs = EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask);
    ASSERT_EQ(refs.size(), 1u);
    SetSummary(refs[0].Path().Std(), "Changed here");
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;
    EXPECT_EQ(PeerItems("tasks")["peer-1"].summary, "Changed here");
}

TEST_F(SyncServerTest, ChangedOnBothSidesKeepsBoth)
{
    const std::string path = MakeTask("Plan the trip");
    Sync();
    // There is just one entry at this point, so the first key is its UID. It is read after the
    // run, and the other client needs it to edit the same item.
    const std::string uid = LocalItems(CalendarItem::Kind::kTask).begin()->first;
    SetSummary(path, "Plan the trip to Rome");
    fServer.PeerOutput({ "edit", "tasks", uid, "Plan the trip to Oslo" });

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 conflict"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("conflict: \"Plan the trip to Rome\""), std::string::npos) << outcome.out;

    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    // The entry edited here keeps its UID and its text and also wins on the server. The server's
    // text lives on as a second entry with a UID of its own, so the copy is looked for by summary.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[uid], "Plan the trip to Rome");
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 2u);
    EXPECT_EQ(remote[uid].summary, "Plan the trip to Rome");
    std::set<std::string> summaries;
    for (const auto& [id, item] : remote)
        summaries.insert(item.summary);
    EXPECT_EQ(summaries.count("Plan the trip to Oslo (conflicting copy)"), 1u);

    // The conflict has to be settled within one run, copy uploaded included; a leftover would show
    // up here as more work.
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
}

// What the engine appends to the summary of the version that lost; used here to count such copies.
constexpr const char* kConflict = " (conflicting copy)";

// The same edit on both sides is no conflict; an edit here while the run waits for its listing, of an entry
// the server changed too, is kept (the server's version becomes the copy), never overwritten.
TEST_F(SyncServerTest, AnEditOnBothSidesIsNoConflictAndOneMadeDuringTheListingIsKept)
{
    const struct {
        const char* name;
        const char* there;
        // Made before the run, or while it waits for the server's listing.
        const char* here;
        bool duringTheListing;
        const char* kept;
        const char* copy;
    } cases[] = {
        { "the same edit on both sides", "Plan B", "Plan B", false, "Plan B", nullptr },
        { "an edit here during the listing", "Changed there", "Changed here meanwhile", true, "Changed here meanwhile",
            "Changed there (conflicting copy)" },
    };
    // Tasks from earlier rows stay in the folder and on the server, so each row names its task
    // after itself and finds the UID by that name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = MakeTask(std::string("Plan of ") + c.name);
        Sync();
        std::string uid;
        for (const auto& [id, summary] : LocalItems(CalendarItem::Kind::kTask)) {
            if (summary == std::string("Plan of ") + c.name)
                uid = id;
        }
        ASSERT_FALSE(uid.empty());
        fServer.PeerOutput({ "edit", "tasks", uid, c.there });
        if (!c.duringTheListing)
            SetSummary(path, c.here);
        bool edited = false;
        // The hook edits the entry when the engine announces the listing, after the run has begun.
        // The flag limits it to one edit, even if the step is announced again.
        SyncReport report = RunEngine([&](const std::string& step) {
            if (c.duringTheListing && !edited && step.rfind("Asking the server", 0) == 0) {
                edited = true;
                SetSummary(path, c.here);
            }
        });
        // Shows that the hook fired in the row that needs it, and in no other.
        EXPECT_EQ(edited, c.duringTheListing);
        EXPECT_FALSE(report.Failed()) << Joined(report);
        EXPECT_EQ(report.conflicts.size(), c.copy != nullptr ? 1u : 0u) << Joined(report);

        // The entry keeps the edit here on both sides; a copy, where there is one, is on both sides too.
        std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
        std::map<std::string, PeerItem> remote = PeerItems("tasks");
        EXPECT_EQ(tasks[uid], c.kept);
        EXPECT_EQ(remote[uid].summary, c.kept);
        size_t copiesHere = 0;
        size_t copiesThere = 0;
        for (const auto& [id, summary] : tasks)
            copiesHere += summary.find(kConflict) != std::string::npos ? 1 : 0;
        // Without an expected copy the comparison is with an empty text, which no item here has,
        // so the count stays 0.
        for (const auto& [id, item] : remote)
            copiesThere += item.summary == (c.copy != nullptr ? c.copy : "") ? 1 : 0;
        // Copies count up over the rows: the row with one comes last.
        EXPECT_EQ(copiesHere, c.copy != nullptr ? 1u : 0u);
        EXPECT_EQ(copiesThere, copiesHere);
        EXPECT_EQ(tasks.size(), remote.size());
    }
}

TEST_F(SyncServerTest, DeletedOnOneSideAndChangedOnTheOtherIsKept)
{
    // Four tasks for the four combinations: two deleted on one side and changed on the other,
    // which must survive, and two deleted on one side only, which must disappear from both.
    const std::string kept = MakeTask("Deleted there, changed here");
    const std::string restored = MakeTask("Deleted here, changed there");
    const std::string goneHere = MakeTask("Deleted here only");
    MakeTask("Deleted there only");
    Sync();
    // Noted by summary while the summaries are still the original ones; after the edits below, the
    // UIDs could no longer be found that way.
    std::map<std::string, std::string> uids;
    for (const auto& [uid, summary] : LocalItems(CalendarItem::Kind::kTask))
        uids[summary] = uid;

    fServer.PeerOutput({ "delete", "tasks", uids["Deleted there, changed here"] });
    SetSummary(kept, "Changed here after all");
    ASSERT_EQ(unlink(restored.c_str()), 0);
    fServer.PeerOutput({ "edit", "tasks", uids["Deleted here, changed there"], "Changed there after all" });
    ASSERT_EQ(unlink(goneHere.c_str()), 0);
    fServer.PeerOutput({ "delete", "tasks", uids["Deleted there only"] });

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 deleted here"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("1 deleted on the server"), std::string::npos) << outcome.out;
    // The two are the task sent up again after its deletion there and the task fetched again after
    // its deletion here. Each comes back under its old UID with the changed text, as the map below
    // demands for both sides.
    EXPECT_NE(outcome.out.find("2 kept against deletions"), std::string::npos) << outcome.out;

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
    // Status 2, as for other runs that fail at the server; refused settings give 1.
    TestProcess::Outcome outcome = Sync(Arguments("wrong horse"), 2);
    EXPECT_NE(outcome.err.find("refused"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("wrong horse"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(outcome.out.find("wrong horse"), std::string::npos) << "the password is never shown";
    EXPECT_TRUE(PeerItems("tasks").empty());
}

TEST_F(SyncServerTest, AnotherWriterBetweenListingAndUploadIsFetchedNeverOverwritten)
{
    const std::string path = MakeTask("Book the hall");
    Sync();
    const std::string uid = LocalItems(CalendarItem::Kind::kTask).begin()->first;
    SetSummary(path, "Book the small hall");

    // Makes the edit happen once, and the assertion after the run shows that it happened at all:
    // had the step never been announced, the case would pass without testing the race.
    bool written = false;
    SyncReport report = RunEngine([&](const std::string& step) {
        // The other client writes after this run listed the collection and before it sends.
        if (!written && step.rfind("Sending", 0) == 0) {
            written = true;
            fServer.PeerOutput({ "edit", "tasks", uid, "Book the big hall" });
        }
    });
    ASSERT_TRUE(written);
    EXPECT_FALSE(report.Failed()) << Joined(report);
    // The listing was already out of date when the upload started, so only the condition on the
    // upload can reveal the other write. The run then treats the item as changed on both sides and
    // still succeeds.
    ASSERT_EQ(report.conflicts.size(), 1u) << Joined(report);

    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 2u);
    EXPECT_EQ(remote[uid].summary, "Book the small hall");
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    ASSERT_EQ(tasks.size(), 2u);
    // Removing the known UID leaves the copy as the only entry, which gives its new UID for the
    // lookup on the server.
    tasks.erase(uid);
    EXPECT_EQ(tasks.begin()->second, "Book the big hall (conflicting copy)");
    EXPECT_EQ(remote[tasks.begin()->first].summary, "Book the big hall (conflicting copy)");
}

TEST_F(SyncServerTest, AServerStoppedInTheMiddleLeavesWhatTheNextRunFinishes)
{
    // Stopped before the uploads; before the fetch of what the listing did not bring (a server that sends no
    // data with it); while the items that came with the listing are stored here, with uploads still to go.
    size_t expected = 0;
    // All three stages share one folder and one server, so each starts with what the earlier ones
    // left, and the expected total grows from 20 to 40 to 60.
    for (const char* stage : { "Sending", "Fetching", "Storing" }) {
        SCOPED_TRACE(stage);
        const std::string tag = stage;
        for (int i = 0; i < 20; i++) {
            const std::string name = tag + " " + std::to_string(i);
            // "Sending" gets 20 tasks made here and "Fetching" gets 20 made by the peer. "Storing"
            // alternates, ten of each, so that downloads are being stored while uploads are still
            // waiting.
            if (tag == "Sending" || (tag == "Storing" && i % 2 == 0))
                MakeTask("Here " + name);
            else
                fServer.PeerPut("tasks", Todo("there-" + tag + std::to_string(i), "There " + name));
        }
        expected += 20;
        bool stopped = false;
        SyncReport report = RunEngine(
            [&](const std::string& step) {
                // The server goes down inside the hook, just as the stage begins. Fetching is run
                // with the data left out of the listing, since otherwise there would be nothing to
                // fetch and the step would not come.
                if (!stopped && step.rfind(stage, 0) == 0) {
                    stopped = true;
                    fServer.Stop();
                }
            },
            tag != "Fetching");
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(report.Failed()) << Joined(report);
        EXPECT_FALSE(report.errors.empty());
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();

        // The first run after the restart may have any amount of work left, so only its success is
        // checked. The second must find none, which rules out items that are sent or fetched again
        // on every run.
        report = RunEngine();
        EXPECT_FALSE(report.Failed()) << Joined(report);
        report = RunEngine();
        EXPECT_EQ(report.Summary(), "nothing to do, all in step") << Joined(report);
        std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
        std::map<std::string, PeerItem> remote = PeerItems("tasks");
        EXPECT_EQ(tasks.size(), expected);
        EXPECT_EQ(remote.size(), tasks.size());
        for (const auto& [uid, summary] : tasks)
            EXPECT_EQ(remote[uid].summary, summary) << uid;
    }
}

TEST_F(SyncServerTest, ARunKilledAnywhereIsFinishedByTheNextWithoutLossOrDuplicates)
{
    constexpr int kEntries = 300;
    for (int i = 0; i < kEntries; i++)
        MakeTask("Entry " + std::to_string(i));
    for (int i = 0; i < 100; i++)
        fServer.PeerPut("tasks", Todo("peer-" + std::to_string(i), "Peer " + std::to_string(i)));
    // The folder in which Radicale keeps the collection's items. Watching it shows the progress of
    // the uploads without sending the server any request.
    const std::string stored = fServer.StorageFolder() + "/collection-root/alice/tasks";

    // Kept for the rounds further down, which start the same command again and again.
    TestProcess::Options options;
    options.program = WENDLOW_CLI;
    options.arguments = Arguments();
    options.environment = { { "XDG_STATE_HOME", fFolder / "state" }, { "XDG_CONFIG_HOME", fFolder / "config" } };
    TestProcess process(options);
    // Killed once the uploads have begun: some items are on the server, the rest not yet.
    for (int wait = 0; wait < 3000; wait++) {
        // The peer's 100 items are there from the start, so more than 110 names mean that uploads
        // have landed while most of the 300 are still to come. The wait ends after 3000 polls of 5
        // ms, or as soon as the program ends.
        std::optional<std::vector<std::string>> names = ListFolder(stored);
        if (names.has_value() && names->size() > 110)
            break;
        if (!process.Running())
            break;
        std::this_thread::sleep_for(5ms);
    }
    process.Kill();

    // The killed run may have left items that the server holds and the entries do not know about.
    // This run has to recognise them as its own; the counts of 400 below would be higher if it
    // uploaded them again.
    Sync();
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    EXPECT_EQ(tasks.size(), size_t(kEntries + 100));
    EXPECT_EQ(remote.size(), size_t(kEntries + 100));
    for (const auto& [uid, summary] : tasks)
        EXPECT_EQ(remote[uid].summary, summary) << uid;

    // Then runs killed at random moments, with edits on both sides before and during each: entries made here
    // are edited only here, the peer's items only there, so that no conflict is ever right.
    std::map<std::string, std::string> here;
    // UIDs starting with "peer-" are the other client's. The rest were made here and are kept with
    // their paths, so that they can be edited on disk.
    std::vector<std::string> peers;
    for (const entry_ref& ref : EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask)) {
        CalendarItem item;
        ASSERT_EQ(EntryStore::Read(ref, &item), B_OK);
        if (item.uid.Std().rfind("peer-", 0) == 0)
            peers.push_back(item.uid.Std());
        else
            here[item.uid.Std()] = ref.Path().Std();
    }
    std::vector<std::string> ours;
    for (const auto& [uid, path] : here)
        ours.push_back(uid);
    // The model of the right outcome: every edit below, on either side, is also written here, and
    // the last one for a UID counts.
    std::map<std::string, std::string> expected = tasks;
    // Fixed, so that the entries picked and the delays drawn are the same in each execution. The
    // moment at which a kill lands within a run still depends on the machine.
    const unsigned seed = 20270104;
    std::mt19937 random(seed);
    auto editHere = [&](const std::string& summary) {
        // Picks only among the entries made here, and records the text only after the file has
        // been changed.
        const std::string& uid = ours[random() % ours.size()];
        SetSummary(here[uid], summary);
        expected[uid] = summary;
    };
    // How long a run with such changes takes here (the shorter of two), so that the kills fall anywhere
    // within one.
    std::chrono::milliseconds length = std::chrono::hours(1);
    // The starting value of one hour just has to be larger than any real run, so that the first
    // measurement replaces it.
    for (int timed = 0; timed < 2; timed++) {
        editHere("Here to time a run " + std::to_string(timed));
        const auto began = std::chrono::steady_clock::now();
        Sync();
        length = std::min(
            length, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began));
    }
    int underWay = 0;
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE("round " + std::to_string(round) + " of the seed " + std::to_string(seed));
        // Two edits here and one there are waiting when the run starts, and a third edit here
        // happens while it works. The process is started by the constructor of TestProcess, so
        // that last edit really competes with it.
        editHere("Here before " + std::to_string(round));
        editHere("Here before " + std::to_string(round) + "b");
        const std::string& peer = peers[random() % peers.size()];
        fServer.PeerOutput({ "edit", "tasks", peer, "There " + std::to_string(round) });
        expected[peer] = "There " + std::to_string(round);
        TestProcess killed(options);
        editHere("Here during " + std::to_string(round));
        // A delay from 0 up to just below the measured length. The max avoids a division by zero
        // should a run have been timed at 0 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % std::max<int64_t>(length.count(), 1)));
        // Asked before the kill, since afterwards no process would be running. Rounds in which the
        // run had already finished are harmless but prove nothing.
        underWay += killed.Running() ? 1 : 0;
        killed.Kill();
    }
    // Most kills fall within a run (were none to, the loop would show nothing).
    EXPECT_GE(underWay, 5);
    // One undisturbed run has to make up for all 20 kills together, and the one after it must have
    // nothing left to do.
    Sync();
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    tasks = LocalItems(CalendarItem::Kind::kTask);
    remote = PeerItems("tasks");
    EXPECT_EQ(tasks, expected) << "nothing lost, no conflicting copy";
    EXPECT_EQ(remote.size(), expected.size());
    for (const auto& [uid, summary] : expected)
        EXPECT_EQ(remote[uid].summary, summary) << uid;
}

// Whether the process is wendlow-sync (wendlow-cli runs it in its place) with a socket open: its run is
// under way, in a request.
bool InRequest(pid_t pid)
{
    // The kernel's comm file holds the name of the program being run. Until wendlow-cli has
    // replaced itself it still gives the old name, so the function returns false and the caller
    // asks again.
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream comm(process + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "wendlow-sync")
        return false;
    // If the process has ended, its folder cannot be listed, and the empty fallback turns that
    // into false.
    std::optional<std::vector<std::string>> fds = ListFolder(process + "/fd");
    for (const std::string& fd : fds.value_or(std::vector<std::string>())) {
        char target[256];
        // readlink adds no terminating zero, so the string is built from the returned length. A
        // socket's link reads like "socket:[12345]". A descriptor closed since the listing gives a
        // negative length and is passed over.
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
    TestProcess::Options options;
    options.program = WENDLOW_CLI;
    options.arguments = Arguments();
    options.environment = { { "XDG_STATE_HOME", fFolder / "state" }, { "XDG_CONFIG_HOME", fFolder / "config" } };
    TestProcess process(options);
    // Only a guard against a hang: the request begins within moments of the start.
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    // Waiting for an open socket ensures that the signal arrives in the middle of a request; sent
    // earlier, it could hit the program while it is still starting. The loop also ends if the
    // program dies, which the assertion below then reports.
    while (process.Running() && !InRequest(process.Pid()) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(InRequest(process.Pid())) << process.Describe();
    // The signal goes to the process id of wendlow-cli, which still is the right one because
    // wendlow-sync took the place of that process and was not started as its child.
    ASSERT_EQ(kill(process.Pid(), SIGINT), 0);
    // The program has to end while the server is still paused; resuming first could let the
    // request finish normally.
    TestProcess::Outcome outcome = process.Finish();
    fServer.Resume();
    EXPECT_EQ(outcome.status, 2) << process.Describe();
    // Stopped in its request (or, had the request just ended, between two steps).
    EXPECT_TRUE(outcome.err.find("was canceled") != std::string::npos
        || outcome.err.find("stopped before the end") != std::string::npos)
        << process.Describe();

    // All three tasks are still to be uploaded, so the interrupted run had not marked any of them
    // as sent.
    outcome = Sync();
    EXPECT_NE(outcome.out.find("3 uploaded"), std::string::npos) << outcome.out;
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    EXPECT_EQ(LocalItems(CalendarItem::Kind::kTask).size(), 3u);
    EXPECT_EQ(PeerItems("tasks").size(), 3u);
}

TEST_F(SyncServerTest, AThousandsOfItemsCollectionArrivesWholeAndOnce)
{
    constexpr int kItems = 5000;
    // One calendar with 5000 tasks, handed to the other client in a single upload, which is far
    // quicker than 5000 separate ones; the sync still has to see 5000 items.
    std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\n";
    for (int i = 0; i < kItems; i++)
        calendar += "BEGIN:VTODO\r\nUID:item-" + std::to_string(i) + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Item "
            + std::to_string(i) + "\r\nEND:VTODO\r\n";
    calendar += "END:VCALENDAR\r\n";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the upload reads it.
    std::ofstream(fFolder / "many.ics", std::ios::binary) << calendar;
    fServer.PeerOutput({ "upload", "tasks", fFolder / "many.ics" });

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("5000 downloaded"), std::string::npos) << outcome.out;
    std::map<std::string, std::string> tasks = LocalItems(CalendarItem::Kind::kTask);
    ASSERT_EQ(tasks.size(), size_t(kItems));
    // A sample of 11 items, numbers 0, 499, 998 and so on up to 4990, spread over the whole
    // collection so that parts fetched at different times are included.
    for (int i = 0; i < kItems; i += 499)
        EXPECT_EQ(tasks["item-" + std::to_string(i)], "Item " + std::to_string(i));

    std::vector<entry_ref> refs = EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask);
    // Every 400th entry of the index, from 0 to 3600, so the ten changes are scattered among
    // entries that must stay untouched.
    for (size_t i = 0; i < 10; i++)
        SetSummary(refs[i * 400].Path().Std(), "Changed " + std::to_string(i));
    outcome = Sync();
    // The whole first line is compared: any download, deletion or conflict counted beside the ten
    // uploads would fail it.
    EXPECT_EQ(Lines(outcome.out).front(), "10 uploaded") << outcome.out;
    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
    EXPECT_EQ(EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask).size(), size_t(kItems));
}

TEST_F(SyncServerTest, TheSettingsFileIsReadAndGuarded)
{
    // This one task must still be waiting when the last row is reached: its "1 uploaded" shows
    // that none of the refused rows sent anything.
    MakeTask("Configured");
    ASSERT_EQ(mkdir((fFolder / "config").c_str(), 0700), 0);
    const std::string settings = fFolder / "config/wendlow_sync";
    // No address, user or password command on the command line, so all of them have to come from
    // the settings file.
    const std::vector<std::string> sync = { "--folder", fEntries, "sync" };
    auto write = [&](const std::string& text, mode_t mode) {
        // The stream closes before chmod runs. The mode is set each time because an existing file
        // keeps the mode of the row before, and the umask could take bits away from a new one,
        // which would spoil the 0666 row.
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << text;
        chmod(settings.c_str(), mode);
    };
    const std::string account = "url = " + fServer.Url("/") + "\nuser = alice\nfolder = " + fEntries + "\n";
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
    // The rows run in order and the usable one has to be last, as it uploads the task.
    for (const auto& c : cases) {
        write(c.text, c.mode);
        TestProcess::Outcome outcome = Sync(sync, c.status);
        // Refusals are printed to the error output and the result of a good run to the normal one,
        // so the message is looked for in both.
        EXPECT_NE((outcome.out + outcome.err).find(c.message), std::string::npos)
            << c.name << ": " << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err.find("correct horse"), std::string::npos) << c.name;
    }
}

// A run may skip reading an entry again if the file looks the same as last time. Two changes are
// made that such a shortcut could miss: an attribute written without the program, and another file
// under the same name.
TEST_F(SyncServerTest, AnEntryChangedAfterARunThatKnewItIsStillSeen)
{
    const std::string first = MakeTask("Changed by setfattr");
    const std::string second = MakeTask("Replaced by another file");
    Sync();
    // Read again by a run long enough after its change that the run may trust what it read.
    std::this_thread::sleep_for(1200ms);
    Sync();
    // Taken before the changes, while the old summaries still tell the two tasks apart.
    std::map<std::string, std::string> uids;
    for (const auto& [uid, summary] : LocalItems(CalendarItem::Kind::kTask))
        uids[summary] = uid;

    ASSERT_TRUE(SetXattr(first, "user.TASK:summary", TypedText("Changed behind our back")));
    // Another file in its place, with the same attributes but one: another inode.
    const std::string copy = fFolder / "copy";
    // The original moves out of the entries folder but stays in existence, so its inode number
    // cannot be given to the new file made in its place.
    ASSERT_EQ(rename(second.c_str(), copy.c_str()), 0);
    close(open(second.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644));
    // All attributes are copied, the sync's own included, so the new file claims to be the entry
    // already synced. Only the summary, set afterwards, differs from what the last run saw.
    for (const std::string& name : ListXattrs(copy))
        ASSERT_TRUE(SetXattr(second, name, *GetXattr(copy, name)));
    ASSERT_TRUE(SetXattr(second, "user.TASK:summary", TypedText("Replaced indeed")));

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("2 uploaded"), std::string::npos) << outcome.out;
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    EXPECT_EQ(remote[uids["Changed by setfattr"]].summary, "Changed behind our back");
    EXPECT_EQ(remote[uids["Replaced by another file"]].summary, "Replaced indeed");
}

TEST_F(SyncServerTest, AChangeHereKeepsWhatTheEntryHasNoFieldFor)
{
    // The event has a location, a repeat rule, an attendee and an alarm. The test edits only the
    // summary and the times, so everything else has to come back from the upload as the peer wrote
    // it.
    fServer.PeerPut("events",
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
    // Start and end both move by 1800 seconds, which turns 09:00 into 09:30 on the server and
    // keeps the length of one hour.
    appointment.SetStart(appointment.GetStart() + 1800);
    appointment.SetEnd(appointment.GetEnd() + 1800);
    ASSERT_TRUE(appointment.Save());
    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;

    const std::string item = fServer.PeerOutput({ "get", "events", "rich-1" });
    // The comma in the new summary appears with a backslash because the raw item is searched,
    // where iCalendar text is escaped.
    for (const char* kept :
        { "SUMMARY:Stand-up\\, moved", "DTSTART:20260105T093000Z", "LOCATION:Room 4\\, second floor",
            "RRULE:FREQ=WEEKLY;COUNT=10", "mailto:bea@example.com", "BEGIN:VALARM", "TRIGGER:-PT10M" })
        EXPECT_NE(item.find(kept), std::string::npos) << kept << " in\n" << item;
    // The line end belongs to the search text: it finds the old summary only where the line stops
    // after it, and so does not match the new one.
    EXPECT_EQ(item.find("SUMMARY:Stand-up\r\n"), std::string::npos) << "one SUMMARY, ours:\n" << item;
}

TEST_F(SyncServerTest, EntriesAreFoundInAnySubfolderByTheirTypeButNotInHiddenOnes)
{
    // All three start as ordinary tasks; moving two of them and retyping the third leaves one that
    // should be synced.
    const std::string first = MakeTask("In a project folder");
    const std::string second = MakeTask("In a hidden folder");
    const std::string third = MakeTask("Not an entry at all");
    ASSERT_EQ(mkdir((fEntries + "/Projects").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((fEntries + "/.hidden").c_str(), 0700), 0);
    ASSERT_EQ(rename(first.c_str(), (fEntries + "/Projects/garden").c_str()), 0);
    ASSERT_EQ(rename(second.c_str(), (fEntries + "/.hidden/secret").c_str()), 0);
    // Still in the Tasks folder with all its task attributes, so only its type can keep it out of
    // the sync.
    ASSERT_TRUE(SetXattr(third, "user.mime_type", "text/plain"));

    TestProcess::Outcome outcome = Sync();
    EXPECT_EQ(Lines(outcome.out).front(), "1 uploaded") << outcome.out;
    std::map<std::string, PeerItem> remote = PeerItems("tasks");
    ASSERT_EQ(remote.size(), 1u);
    EXPECT_EQ(remote.begin()->second.summary, "In a project folder");
}

// A first sync to an account without a calendar for a kind makes one, "Wendlow", for tasks and events, and
// says so; a later run makes no other.
TEST(SyncFreshAccount, AFirstSyncMakesACalendarForAKindTheAccountHasNoneFor)
{
    std::string problem;
    if (!RadicaleServer::Available(&problem))
        GTEST_SKIP() << problem;
    // The rows differ in whether a calendar for events exists beforehand. The comma at the end of
    // the second message matters: without it the text would also match the message that names both
    // kinds.
    const struct {
        const char* name;
        // A calendar the account has already, for events; none when null.
        const char* events;
        const char* said;
        // Where the appointment goes.
        const char* appointments;
    } cases[] = {
        { "no calendar at all", nullptr, "the account had no calendar for tasks and appointments", "wendlow" },
        { "only one for events", "meetings", "the account had no calendar for tasks,", "meetings" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        RadicaleServer server;
        ASSERT_TRUE(server.Start()) << server.Problem();
        // Made before the first run, so that the run finds a place for appointments and has to
        // create one for tasks only.
        if (c.events != nullptr) {
            ASSERT_EQ(server.Peer({ "mkcalendar", c.events, "VEVENT" }).status, 0);
        }
        const std::string entries = folder / "Wendlow";
        ASSERT_EQ(mkdir(entries.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((entries + "/Tasks").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((entries + "/Appointments").c_str(), 0700), 0);
        std::unique_ptr<Task> task(Task::NewIn((entries + "/Tasks/").c_str()));
        task->SetSummary("A task");
        ASSERT_TRUE(task->Save());
        std::unique_ptr<Appointment> appointment(Appointment::NewIn((entries + "/Appointments/").c_str()));
        appointment->SetSummary("An appointment");
        appointment->SetStart(1798790400);
        appointment->SetEnd(1798790400 + 1800);
        ASSERT_TRUE(appointment->Save());

        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = { "--folder", entries, "sync", "--url", server.Url("/"), "--user", "alice",
            "--password-command", "printf '%s\\n' 'correct horse'" };
        options.environment = { { "XDG_STATE_HOME", folder / "state" }, { "XDG_CONFIG_HOME", folder / "config" } };
        TestProcess::Outcome outcome = TestProcess(options).Finish(std::chrono::seconds(120));
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        EXPECT_NE(outcome.out.find("2 uploaded"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find(std::string("note: ") + c.said), std::string::npos) << outcome.out;
        EXPECT_NE(
            outcome.out.find("\"Wendlow\" was made for them at " + server.Url("/alice/wendlow/")), std::string::npos)
            << outcome.out;

        // Takes what follows the last tab of each line, the summary, and gathers it in a set,
        // since the UIDs are not known here.
        auto summaries = [&](const std::string& collection) {
            std::set<std::string> found;
            for (const std::string& line : Lines(server.Peer({ "dump", collection }).out))
                found.insert(line.substr(line.rfind('\t') + 1));
            return found;
        };
        // The task always goes to the new calendar; the appointment joins it only in the row where
        // no calendar for events existed.
        std::set<std::string> made = { "A task" };
        if (std::string(c.appointments) == "wendlow")
            made.insert("An appointment");
        EXPECT_EQ(summaries("wendlow"), made);
        if (c.events != nullptr) {
            EXPECT_EQ(summaries(c.events), std::set<std::string> { "An appointment" });
        }

        // The same command once more. The whole output is compared, so a note about another new
        // calendar would fail as well as any transfer.
        outcome = TestProcess(options).Finish(std::chrono::seconds(120));
        EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
        EXPECT_EQ(Lines(outcome.out), std::vector<std::string> { "nothing to do, all in step" });
    }
}

// A server that answers wrongly: the run fails in words, and nothing here changes.
// wendlow-cli sync of entries against a canned server's /alice/tasks/, its settings and state under folder.
TestProcess::Options CannedSyncOptions(const CannedServer& server, const std::string& entries, const TempFolder& folder)
{
    TestProcess::Options options;
    options.program = WENDLOW_CLI;
    // Both kinds are directed to one named collection, so the run does not look for calendars
    // first and makes one listing. Cases can therefore count on the first request being that
    // listing and line up their answers from there.
    options.arguments = { "--folder", entries, "sync", "--url", server.Url("/"), "--user", "alice",
        "--password-command", "echo pw", "--tasks", "/alice/tasks/", "--appointments", "/alice/tasks/" };
    options.environment = { { "XDG_STATE_HOME", folder / "state" }, { "XDG_CONFIG_HOME", folder / "config" } };
    return options;
}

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

    // Names an item with its ETag but without its data, so the run has to fetch it. The last row
    // needs this to get past the listing and fail in the second answer.
    const std::string listing = MultistatusAnswer(DavItem("/alice/tasks/a.ics", "\"1\""), "http://example.com/sync/1");
    // The answers of a row are given in order, one to a request. The two that are cut short
    // announce more bytes in Content-Length than they send.
    const struct {
        const char* name;
        std::vector<CannedServer::Answer> answers;
    } cases[] = {
        { "garbage", { { "\x01\x02 garbage\r\n\r\n" } } },
        { "not XML", { { XmlAnswer("207 Multi-Status", "this is not <xml") } } },
        { "cut short",
            { { "HTTP/1.1 207 Multi-Status\r\nContent-Length: 5000\r\n\r\n<d:multistatus xmlns:d=\"DAV:\"><d:re" } } },
        { "a server error", { { XmlAnswer("503 Service Unavailable", "") } } },
        { "a fetch cut short",
            { { listing },
                { "HTTP/1.1 207 Multi-Status\r\nContent-Length: 9000\r\n\r\n<d:multistatus "
                  "xmlns:d=\"DAV:\"><d:re" } } },
    };
    // The names of the attributes before any run; hrefs, ETags or hashes written by a failed run
    // would show up as extra names.
    const std::vector<std::string> before = ListXattrs(path);
    for (const auto& c : cases) {
        CannedServer server(c.answers);
        TestProcess process(CannedSyncOptions(server, entries, folder));
        TestProcess::Outcome outcome = process.Finish();
        EXPECT_EQ(outcome.status, 2) << c.name << ": " << process.Describe();
        EXPECT_NE(outcome.err.find("wendlow-cli: sync: "), std::string::npos) << c.name << ": " << outcome.err;
        // A UID may be given once the server has answered at all; nothing else is written.
        std::vector<std::string> after = ListXattrs(path);
        // Every row uses the same entry, so a UID that one run gave it is still there in the next
        // and has to be left out each time.
        std::erase(after, "user.ICALENDAR:uid");
        EXPECT_EQ(after, before) << c.name;
        EXPECT_EQ(GetXattr(path, "user.TASK:summary"), TypedText("Untouched")) << c.name;
        // Still the one task: nothing from an incomplete answer was stored as an entry.
        EXPECT_EQ(ListFolder(entries + "/Tasks")->size(), 1u) << c.name;
    }
}

// Items whose data the listing lacks (a server that does not send it, or a 404 for it) are fetched, and only
// those: what came with the listing is stored as it came.
TEST(SyncPartialListing, ItemsWithoutDataInTheListingAreFetchedTheOthersNot)
{
    auto multistatus = [](const std::string& inner) { return MultistatusAnswer(inner, "http://example.com/sync/1"); };
    // An item's ETag is its name with a 1, "a1" for a.ics, so the ETag expected on an entry can be
    // derived from its UID at the end.
    auto item = [&](const std::string& name, const std::string& rest) {
        return DavResponse(
            "/alice/tasks/" + name + ".ics", DavPropstat("<d:getetag>\"" + name + "1\"</d:getetag>") + rest);
    };
    auto data = [&](const std::string& name) { return DavPropstat(DavCalendarData(Todo(name, "Summary " + name))); };
    // The item itself exists and has an ETag; only its calendar data is answered with a 404. That
    // must lead to a fetch and not be read as a deletion.
    const std::string notFound = DavPropstat("<c:calendar-data/>", "404 Not Found");
    const std::string gone = DavStatus("/alice/tasks/gone.ics");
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
        TempFolder folder;
        const std::string entries = folder / "Wendlow";
        ASSERT_EQ(mkdir(entries.c_str(), 0700), 0);
        // The second answer contains only the items that the row expects to be asked for. An item
        // missing from the request would still arrive, which is why the request itself is examined
        // below.
        std::string fetch;
        for (const std::string& name : c.fetched)
            fetch += DavItem(
                "/alice/tasks/" + name + ".ics", "\"" + name + "1\"", DavCalendarData(Todo(name, "Summary " + name)));
        CannedServer server({ { c.listing }, { multistatus(fetch) } });
        TestProcess process(CannedSyncOptions(server, entries, folder));
        TestProcess::Outcome outcome = process.Finish();
        EXPECT_EQ(outcome.status, 0) << process.Describe();
        EXPECT_NE(outcome.out.find("3 downloaded"), std::string::npos) << outcome.out;

        std::map<std::string, std::string> summaries;
        for (const entry_ref& ref : EntryIndex::List(entries.c_str(), CalendarItem::Kind::kTask)) {
            CalendarItem task;
            ASSERT_EQ(EntryStore::Read(ref, &task), B_OK);
            summaries[task.uid.Std()] = task.summary.Std();
            // Checked for each entry, so the ETag has to be noted whether the data came with the
            // listing or from the fetch.
            EXPECT_EQ(GetXattr(ref.Path().Std(), "user.SYNC:etag"), TypedText("\"" + task.uid.Std() + "1\""));
        }
        EXPECT_EQ(summaries,
            (std::map<std::string, std::string> { { "a", "Summary a" }, { "b", "Summary b" }, { "c", "Summary c" } }));

        const std::vector<std::string> requests = server.Requests();
        // One listing and one fetch for all missing items together, however many they are.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_NE(requests[0].find("sync-collection"), std::string::npos) << requests[0];
        EXPECT_NE(requests[0].find("calendar-data"), std::string::npos) << "the listing asks for the data";
        EXPECT_NE(requests[1].find("calendar-multiget"), std::string::npos) << requests[1];
        for (const std::string name : { "a", "b", "c" }) {
            const bool wanted = std::find(c.fetched.begin(), c.fetched.end(), name) != c.fetched.end();
            // The angle brackets make sure that the path is the whole content of an element. The
            // comparison works both ways: a wanted item must be named, and one that came with the
            // listing must not be.
            EXPECT_EQ(requests[1].find(">/alice/tasks/" + name + ".ics<") != std::string::npos, wanted) << name;
        }
    }
}

// A calendar collection without a sync-token: a server without sync-collection, listed whole each time.
const std::string kDescribed = MultistatusAnswer(
    DavResponse("/alice/tasks/", DavPropstat("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>")));

// What follows the blank line after the headers, or an empty text if there is no such line.
std::string Body(const std::string& request)
{
    const size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// "PUT /alice/tasks/x.ics HTTP/1.1..." gives "/alice/tasks/x.ics".
std::string Target(const std::string& request)
{
    // For "PUT /a HTTP/1.1" the spaces are at 3 and 6, so 2 characters are taken from 4 on.
    const size_t first = request.find(' ');
    return request.substr(first + 1, request.find(' ', first + 1) - first - 1);
}

// A folder of entries, synced by wendlow-cli against canned servers; Fresh starts another (a case's row).
class CannedSyncTest : public testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // Replaces the entries, the settings and the state of the last run together, as all of them
    // are under the temporary folder. Paths from before the call are no longer valid, and a case
    // with several rows calls this at the start of each.
    void Fresh()
    {
        fFolder = std::make_unique<TempFolder>();
        fEntries = *fFolder / "Wendlow";
        ASSERT_EQ(mkdir(fEntries.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((fEntries + "/Tasks").c_str(), 0700), 0);
    }

    // As in SyncServerTest, but without a priority, and the caller gets the path for later edits
    // and attribute checks.
    std::string MakeTask(const std::string& summary)
    {
        std::unique_ptr<Task> task(Task::NewIn((fEntries + "/Tasks/").c_str()));
        task->SetSummary(summary.c_str());
        EXPECT_TRUE(task->Save());
        return fEntries + "/Tasks/" + task->GetId().Std();
    }

    void SetSummary(const std::string& path, const std::string& summary)
    {
        entry_ref ref;
        ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
        Task task(ref);
        task.SetSummary(summary.c_str());
        ASSERT_TRUE(task.Save());
    }

    // requests receives all that the server has seen so far, not just this run's share. A case
    // that runs twice against one server therefore has to count on from the earlier size.
    TestProcess::Outcome Sync(CannedServer& server, int expected, std::vector<std::string>* requests)
    {
        TestProcess process(CannedSyncOptions(server, fEntries, *fFolder));
        TestProcess::Outcome outcome = process.Finish();
        EXPECT_EQ(outcome.status, expected) << process.Describe();
        *requests = server.Requests();
        return outcome;
    }

    // The tasks here: summary by UID.
    std::multimap<std::string, std::string> Tasks()
    {
        // A multimap, since two entries may rightly have the same UID, and a plain map would hide
        // one of them.
        std::multimap<std::string, std::string> tasks;
        for (const entry_ref& ref : EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask)) {
            CalendarItem task;
            EXPECT_EQ(EntryStore::Read(ref, &task), B_OK);
            tasks.insert({ task.uid.Std(), task.summary.Std() });
        }
        return tasks;
    }

    std::unique_ptr<TempFolder> fFolder;
    std::string fEntries;
};

// An upload whose answer never came, then an edit here: the server's version is what we sent, so the edit
// goes up over it, with no conflict; for an entry made here, and for one synced before.
TEST_F(CannedSyncTest, AnUploadWhoseAnswerNeverCameIsOursAfterAnEditHere)
{
    for (const bool syncedBefore : { false, true }) {
        SCOPED_TRACE(syncedBefore ? "synced before" : "made here");
        Fresh();
        const std::string path = MakeTask("First");
        // One server for every run (the state of the last run is kept by the account's address). Its answers:
        // for the run that syncs first, a listing and a 201; then a listing and, to the PUT, a connection
        // closed without an answer; then a listing that holds what that PUT sent, and a 204.
        enum Stage { kFirst, kLost, kAfter };
        // The server's thread answers while this one moves on: a late request (Qt sends a PUT again once
        // when its connection closes without an answer) may come at any moment.
        std::mutex lock;
        // An entry made here starts directly with the lost upload. One synced before first goes
        // through kFirst, so that it already has an href and ETag "e0" when its upload is lost.
        Stage stage = syncedBefore ? kFirst : kLost;
        std::string first;
        std::string sent;
        auto setStage = [&](Stage next) {
            std::lock_guard<std::mutex> guard(lock);
            stage = next;
        };
        auto sentSoFar = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return sent;
        };
        CannedServer server({});
        // Chooses an answer by the current stage and by whether the newest request is a PUT;
        // anything else is answered as a listing. It holds the lock throughout, so a stage cannot
        // change in the middle of an answer.
        server.SetGenerator([&](const std::vector<std::string>& requests) {
            std::lock_guard<std::mutex> guard(lock);
            const std::string& request = requests.back();
            const bool put = request.rfind("PUT ", 0) == 0;
            if (stage == kFirst) {
                // Remembers the first upload, whose path the next stage needs in order to list the
                // item at "e0".
                first = put ? request : first;
                return CannedServer::Answer { put ? XmlAnswer("201 Created", "", "ETag: \"e0\"\r\n")
                                                  : MultistatusAnswer("", "t0") };
            }
            if (stage == kLost) {
                // Only the first PUT is kept, so a repeated one does not replace it. The empty
                // answer stands for the closed connection.
                if (put && sent.empty())
                    sent = request;
                return CannedServer::Answer {
                    put ? std::string() : MultistatusAnswer(first.empty() ? "" : DavItem(Target(first), "\"e0\""), "t1")
                };
            }
            // The listing returns the very body that was lost, now at "e1", as a server would that
            // had stored it without being able to say so. The upload that follows gets "e2".
            return CannedServer::Answer { put
                    ? XmlAnswer("204 No Content", "", "ETag: \"e2\"\r\n")
                    : MultistatusAnswer(DavItem(Target(sent), "\"e1\"", DavCalendarData(Body(sent))), "t2") };
        });
        std::vector<std::string> requests;
        if (syncedBefore) {
            Sync(server, 0, &requests);
            SetSummary(path, "Second");
            setStage(kLost);
        }
        // The run fails, as it cannot know whether the upload was stored.
        Sync(server, 2, &requests);
        ASSERT_FALSE(sentSoFar().empty()) << "the PUT was sent";
        // What went up is noted on the entry, as the kernel shows it.
        ASSERT_TRUE(GetXattr(path, "user.SYNC:sent").has_value());
        // Now the entry differs both from the last sync and from what the server holds, which
        // looks like a conflict unless the run recognises the server's version as its own upload.
        SetSummary(path, "Edited after the lost answer");
        setStage(kAfter);
        const size_t before = requests.size();

        TestProcess::Outcome outcome = Sync(server, 0, &requests);
        EXPECT_EQ(outcome.out.find("conflict"), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;
        // One listing and one PUT: the server's version came with the listing, so nothing else had
        // to be asked.
        ASSERT_EQ(requests.size(), before + 2);
        const std::string& put = requests.back();
        EXPECT_EQ(put.rfind("PUT " + Target(sentSoFar()) + " ", 0), 0u) << put;
        // The condition names "e1", the version just listed, and not "e0" from before the lost
        // upload, which the server would have refused.
        EXPECT_NE(put.find("\r\nIf-Match: \"e1\"\r\n"), std::string::npos) << put;
        EXPECT_NE(put.find("SUMMARY:Edited after the lost answer"), std::string::npos) << put;
        EXPECT_EQ(Tasks().size(), 1u);
        EXPECT_EQ(GetXattr(path, "user.SYNC:etag"), TypedText("\"e2\""));
        // Once an upload is confirmed, the note of what was sent has done its work and is removed.
        EXPECT_FALSE(GetXattr(path, "user.SYNC:sent").has_value());
    }
}

// A run stopped after it wrote the server's version into an entry and before it noted so leaves the entry as
// that version, noted as taken: the next run sees no change here, and takes the server's newer one without a
// conflict.
TEST_F(CannedSyncTest, AServersVersionWrittenHereByAStoppedRunIsNoChangeHere)
{
    const std::string path = MakeTask("Version 0");
    entry_ref ref;
    ASSERT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    BString uid;
    // The entry has not been through a sync yet, and its href is built from the UID, so it must
    // have one first.
    ASSERT_EQ(EntryStore::EnsureUid(ref, &uid), B_OK);
    CalendarItem item;
    ASSERT_EQ(EntryStore::Read(ref, &item), B_OK);
    const std::string href = "/alice/tasks/" + uid.Std() + ".ics";
    // The href, the ETag "e0" and the hash of version 0: what a completed sync of that version
    // would have noted.
    EntrySyncState state { href, "\"e0\"", EntrySyncState::ContentHash(item), std::string(), false, std::string() };
    // As the stopped run left it: the server's version 1 written, its hash noted, the state still of version 0.
    SetSummary(path, "Version 1");
    ASSERT_EQ(EntryStore::Read(ref, &item), B_OK);
    // The content no longer matches the synced hash, but it matches this one, so the next run can
    // tell that the difference came from the server and not from the user.
    state.taken = EntrySyncState::ContentHash(item);
    ASSERT_EQ(EntrySyncState::Write(ref, state), B_OK);
    ASSERT_TRUE(GetXattr(path, "user.SYNC:taken").has_value());

    // The listing brings version 2 at "e2" with its data, so there is a newer version to take and
    // no further request is needed.
    CannedServer server(
        { { MultistatusAnswer(DavItem(href, "\"e2\"", DavCalendarData(Todo(uid.Std(), "Version 2"))), "t1") } });
    std::vector<std::string> requests;
    TestProcess::Outcome outcome = Sync(server, 0, &requests);
    EXPECT_EQ(Lines(outcome.out).front(), "1 downloaded") << outcome.out;
    EXPECT_EQ(Tasks(), (std::multimap<std::string, std::string> { { uid.Std(), "Version 2" } }));
    // Nothing was sent up: a PUT here would mean that version 1 was taken for an edit of the
    // user's.
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(GetXattr(path, "user.SYNC:etag"), TypedText("\"e2\""));
    EXPECT_FALSE(GetXattr(path, "user.SYNC:taken").has_value());
}

// A server that answers 201 and keeps nothing: the next listing does not name the item, which goes up again,
// never deleted here; with changes since a token and with a full listing.
TEST_F(CannedSyncTest, AnItemTheServerTookAndDidNotKeepIsSentAgain)
{
    // The second row is a server that refuses sync-collection with a 501, so the run asks what the
    // collection is and then lists it whole: three answers a run in place of one.
    const struct {
        const char* name;
        std::vector<std::string> listing;
    } cases[] = {
        { "changes since a token", { MultistatusAnswer("", "t2") } },
        { "a full listing", { XmlAnswer("501 Not Implemented", ""), kDescribed, MultistatusAnswer("") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        const std::string path = MakeTask("Kept nowhere");
        // Both runs against one server (the state of the last run is kept by the account's address).
        std::vector<CannedServer::Answer> answers;
        // Each run uses up the listing's answers and then one 201, so both runs together make 4
        // requests in the first row and 8 in the second.
        for (const char* etag : { "e1", "e2" }) {
            for (const std::string& answer : c.listing)
                answers.push_back({ answer });
            answers.push_back({ XmlAnswer("201 Created", "", "ETag: \"" + std::string(etag) + "\"\r\n") });
        }
        CannedServer server(answers);
        std::vector<std::string> requests;
        TestProcess::Outcome outcome = Sync(server, 0, &requests);
        EXPECT_NE(outcome.out.find("1 uploaded"), std::string::npos) << outcome.out;
        ASSERT_EQ(requests.size(), c.listing.size() + 1);
        const std::string href = Target(requests.back());
        // The mark that an item was uploaded as new and has not been listed yet. Without it, the
        // next run would take the item's absence from a whole listing for a deletion on the
        // server.
        EXPECT_EQ(GetXattr(path, "user.SYNC:unlisted"), TypedText("1"));

        outcome = Sync(server, 0, &requests);
        EXPECT_EQ(outcome.out.find("deleted"), std::string::npos) << outcome.out;
        EXPECT_NE(
            outcome.out.find("is not on the server, though the server took it, so it is sent again"), std::string::npos)
            << outcome.out;
        ASSERT_EQ(requests.size(), 2 * (c.listing.size() + 1)) << "sent again";
        if (c.listing.size() == 1) {
            // With one answer to a listing, request 0 is the first listing, 1 the first PUT and 2
            // the second listing, which has to send back the token of the first.
            EXPECT_NE(requests[c.listing.size() + 1].find(">t2<"), std::string::npos) << "changes since the token";
        }
        // The same href as before, under the condition that nothing exists there, so an item that
        // did turn up after all would not be overwritten.
        EXPECT_EQ(requests.back().rfind("PUT " + href + " ", 0), 0u) << requests.back();
        EXPECT_NE(requests.back().find("\r\nIf-None-Match: *\r\n"), std::string::npos) << requests.back();
        EXPECT_EQ(Tasks().size(), 1u);
        EXPECT_EQ(GetXattr(path, "user.SYNC:etag"), TypedText("\"e2\""));
    }
}

// The server holds one UID at two hrefs: two entries, and neither is deleted or renamed on the server.
TEST_F(CannedSyncTest, OneUidAtTwoHrefsStaysTwoEntries)
{
    // The same UID as the first item, but another summary and a property of the peer's own, so the
    // two can be told apart after the download.
    const std::string extra = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:same\r\n"
                              "DTSTAMP:20260101T000000Z\r\nSUMMARY:Second\r\nX-PEER-NOTE:kept\r\nEND:VTODO\r\n"
                              "END:VCALENDAR\r\n";
    // One server for every run: the state of the last run is kept by the account's address.
    CannedServer server(
        { { MultistatusAnswer(DavItem("/alice/tasks/a.ics", "\"a1\"", DavCalendarData(Todo("same", "First")))
                  + DavItem("/alice/tasks/b.ics", "\"b1\"", DavCalendarData(extra)),
              "t1") },
            { MultistatusAnswer("", "t2") }, { MultistatusAnswer("", "t3") } });
    std::vector<std::string> requests;
    TestProcess::Outcome outcome = Sync(server, 0, &requests);
    EXPECT_NE(outcome.out.find("2 downloaded"), std::string::npos) << outcome.out;
    EXPECT_EQ(Tasks(), (std::multimap<std::string, std::string> { { "same", "First" }, { "same", "Second" } }));
    // Each run adds exactly one request, its listing, so after run 2 there are 2 in all. It
    // carries the token of the run before: t1 in run 2 and t2 in run 3.
    for (size_t run = 2; run <= 3; run++) {
        outcome = Sync(server, 0, &requests);
        EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
        ASSERT_EQ(requests.size(), run) << "no upload, no deletion: " << requests.back();
        EXPECT_NE(requests.back().find(">t" + std::to_string(run - 1) + "<"), std::string::npos) << requests.back();
    }
    // Compared again after the quiet runs, since giving one of the two a new UID would also be a
    // wrong outcome.
    EXPECT_EQ(Tasks(), (std::multimap<std::string, std::string> { { "same", "First" }, { "same", "Second" } }));
}

// Items the sync cannot take are left on the server, each said, while the rest syncs: a calendar that is not
// UTF-8 (it spoils the XML of the whole listing), an href outside the collection, an ETag that would end the
// If-Match line, an item in a zone that is known nowhere. A later edit here sends no header the server chose.
TEST_F(CannedSyncTest, ItemsThatCannotBeTakenAreSaidAndTheRestSyncs)
{
    const std::string bad = Todo("bad", "Not \xff UTF-8");
    const std::string zone = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:zone\r\n"
                             "DTSTAMP:20260101T000000Z\r\nSUMMARY:Zoned\r\nDUE;TZID=Nowhere/Unknown:20300101T120000\r\n"
                             "END:VTODO\r\nEND:VCALENDAR\r\n";
    // The XML parser turns the two character references into a carriage return and a line feed.
    // Copied into an If-Match header, the rest of the text would then be a header line of its own.
    const std::string injected = "\"1\"&#13;&#10;X-Injected: yes";
    // Three items that are refused on the strength of their href or ETag alone; their data is in
    // order. They are in both of the first two listings.
    const std::string rest = DavItem("/", "\"r\"", DavCalendarData(Todo("root", "At the root")))
        + DavItem("/alice/other/x.ics", "\"x\"", DavCalendarData(Todo("other", "Elsewhere")))
        + DavItem("/alice/tasks/crlf.ics", injected, DavCalendarData(Todo("crlf", "Injected")));
    std::vector<std::string> requests;
    // Both runs against one server (the state of the last run is kept by the account's address).
    CannedServer server(
        { { MultistatusAnswer(DavItem("/alice/tasks/a.ics", "\"a1\"", DavCalendarData(Todo("a", "Good"))) + rest
                  + DavItem("/alice/tasks/bad.ics", "\"b1\"", DavCalendarData(bad))
                  + DavItem("/alice/tasks/zone.ics", "\"z1\"", DavCalendarData(zone)),
              "t1") },
            { MultistatusAnswer(DavItem("/alice/tasks/a.ics", "\"a1\"") + rest
                    + DavItem("/alice/tasks/bad.ics", "\"b1\"") + DavItem("/alice/tasks/zone.ics", "\"z1\""),
                "t1") },
            { MultistatusAnswer(DavItem("/alice/tasks/a.ics", "\"a1\"", DavCalendarData(Todo("a", "Good")))
                + DavItem("/alice/tasks/bad.ics", "\"b1\"", DavCalendarData(bad))
                + DavItem("/alice/tasks/zone.ics", "\"z1\"", DavCalendarData(zone))) },
            { XmlAnswer("200 OK", Todo("a", "Good"), "ETag: \"a1\"\r\n") },
            { XmlAnswer("200 OK", bad, "ETag: \"b1\"\r\n") }, { XmlAnswer("200 OK", zone, "ETag: \"z1\"\r\n") },
            { MultistatusAnswer("", "t2") }, { XmlAnswer("204 No Content", "", "ETag: \"a2\"\r\n") } });
    // The first listing cannot be parsed because of the bad byte, so it is asked for again without
    // data. The fetch of the three usable hrefs fails for the same reason, and then each is
    // fetched alone, so that only bad.ics is lost.
    TestProcess::Outcome outcome = Sync(server, 0, &requests);
    EXPECT_NE(outcome.out.find("1 downloaded"), std::string::npos) << outcome.out;
    for (const std::string& said : std::vector<std::string> { "/alice/tasks/bad.ics: it is not UTF-8 text",
             server.Url("/") + ": the server lists it in " + server.Url("/alice/tasks/") + ", where it is not",
             server.Url("/alice/other/x.ics") + ": the server lists it in",
             "/alice/tasks/crlf.ics: its ETag holds control characters",
             "/alice/tasks/zone.ics: DUE is in the time zone \"Nowhere/Unknown\"" })
        EXPECT_NE(outcome.out.find(said), std::string::npos) << said << "\n" << outcome.out;
    // Two listings, one common fetch and three single ones. The items refused by href or ETag are
    // not fetched at all.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(Tasks(), (std::multimap<std::string, std::string> { { "a", "Good" } }));

    // Only the task "Good" is here, so this edits one entry and leads to one PUT.
    for (const entry_ref& ref : EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kTask))
        SetSummary(ref.Path().Std(), "Edited here");
    Sync(server, 0, &requests);
    ASSERT_EQ(requests.size(), 8u);
    // The token was kept although some items were left out, so the second run asks only for
    // changes since then.
    EXPECT_NE(requests[6].find(">t1<"), std::string::npos) << requests[6];
    EXPECT_EQ(requests[7].rfind("PUT /alice/tasks/a.ics ", 0), 0u) << requests[7];
    // Checked in every request of both runs, as the ETag could have been sent in any of them.
    for (const std::string& request : requests)
        EXPECT_EQ(request.find("X-Injected"), std::string::npos) << request;
}

// A time zone that changes its offset every minute or second would keep libical expanding it for
// minutes and gigabytes: such an item is named and left on the server, and the run finishes.
TEST_F(CannedSyncTest, AnItemInAZoneChangingEveryMinuteIsLeftAndTheRunFinishes)
{
    // Builds a task due in a zone of the file's own, whose only rule repeats at the given
    // frequency from 1970 on. The offset is +0100 before and after each change, so the rule costs
    // time without having any effect.
    auto zoned = [](const std::string& uid, const std::string& rule) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTIMEZONE\r\nTZID:Evil\r\n"
               "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nRRULE:"
            + rule
            + "\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VTODO\r\nUID:" + uid
            + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Evil\r\nDUE;TZID=Evil:20300101T120000\r\n"
              "END:VTODO\r\nEND:VCALENDAR\r\n";
    };
    std::vector<std::string> requests;
    CannedServer server(
        { { MultistatusAnswer(DavItem("/alice/tasks/a.ics", "\"a1\"", DavCalendarData(Todo("a", "Good")))
                + DavItem("/alice/tasks/minute.ics", "\"m1\"", DavCalendarData(zoned("minute", "FREQ=MINUTELY")))
                + DavItem("/alice/tasks/second.ics", "\"s1\"", DavCalendarData(zoned("second", "FREQ=SECONDLY"))),
            "t1") } });
    TestProcess::Outcome outcome = Sync(server, 0, &requests);
    // The ordinary task in the same listing still arrives, so one bad zone does not hold up the
    // rest.
    EXPECT_NE(outcome.out.find("1 downloaded"), std::string::npos) << outcome.out;
    for (const char* said : { "/alice/tasks/minute.ics: DUE is in the time zone \"Evil\" of the file: it changes its "
                              "offset every minute",
             "/alice/tasks/second.ics: DUE is in the time zone \"Evil\" of the file: it changes its offset every "
             "second" })
        EXPECT_NE(outcome.out.find(said), std::string::npos) << said << "\n" << outcome.out;
    EXPECT_EQ(Tasks(), (std::multimap<std::string, std::string> { { "a", "Good" } }));
}

// Answers built to take memory or time without end fail the run in words.
TEST_F(CannedSyncTest, AnswersThatWouldTakeMemoryOrTimeWithoutEndFailInWords)
{
    // One response names 20,000 hrefs for a single calendar of about 100 KB. Giving each href its
    // own copy of the data would take some 2 GB, although the answer itself is small.
    std::string shared = "<d:response>";
    for (int i = 0; i < 20'000; i++)
        shared += "<d:href>/alice/tasks/" + std::to_string(i) + ".ics</d:href>";
    shared += DavPropstat("<d:getetag>\"1\"</d:getetag>" + DavCalendarData(Todo("shared", std::string(100'000, 'x'))))
        + "</d:response>";
    // Ten million elements of four bytes are 40 MB of text, and a tree with a node for each would
    // take many times that.
    std::string elements;
    for (int i = 0; i < 10'000'000; i++)
        elements += "<x/>";
    const std::string empty = DavResponse("/alice/tasks/a.ics", DavPropstat(elements));
    const struct {
        const char* name;
        std::string answer;
        bool endless;
        std::string said;
    } cases[] = {
        { "one calendar for 20,000 hrefs", MultistatusAnswer(shared, "t1"), false,
            "properties for 20000 hrefs at once" },
        { "40 MB of empty elements", MultistatusAnswer(empty, "t1"), false, "more than 1000000 elements" },
        { "507 and a new token every time", std::string(), true, "cut its changes into 200 parts" },
    };
    const std::string path = MakeTask("Untouched");
    const std::vector<std::string> before = ListXattrs(path);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server({ { c.answer } });
        // Every answer says that there is more to come and gives a token not seen before, the
        // first being t3, so neither an end nor a repeated token would ever stop the run; a limit
        // on the number of parts has to.
        if (c.endless) {
            server.SetGenerator([](const std::vector<std::string>& requests) {
                return CannedServer::Answer { MultistatusAnswer(DavStatus("/alice/tasks/", "507 Insufficient Storage"),
                    "t" + std::to_string(requests.size() + 2)) };
            });
        }
        std::vector<std::string> requests;
        TestProcess::Outcome outcome = Sync(server, 2, &requests);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err.substr(0, 2000);
        // The message must not repeat the oversized answer.
        EXPECT_LT(outcome.err.size(), 10'000u);
        std::vector<std::string> after = ListXattrs(path);
        // As with malformed answers, a UID may have been added, and nothing else about the entry
        // may differ.
        std::erase(after, "user.ICALENDAR:uid");
        EXPECT_EQ(after, before);
    }
}

} // namespace

namespace {

// A weekly 09:00 in Berlin, as another client writes it: its moved occurrence first, then the series with
// a cancelled one, and the zone.
const char* const kPeerSeries = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\n"
                                "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\n"
                                "TZOFFSETTO:+0200\r\nTZNAME:CEST\r\nDTSTART:19700329T020000\r\n"
                                "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\nBEGIN:STANDARD\r\n"
                                "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
                                "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
                                "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20270101T000000Z\r\n"
                                "RECURRENCE-ID;TZID=Europe/Berlin:20270315T090000\r\n"
                                "DTSTART;TZID=Europe/Berlin:20270316T100000\r\n"
                                "DTEND;TZID=Europe/Berlin:20270316T103000\r\nSUMMARY:Moved by peer\r\nEND:VEVENT\r\n"
                                "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20270101T000000Z\r\n"
                                "DTSTART;TZID=Europe/Berlin:20270301T090000\r\n"
                                "DTEND;TZID=Europe/Berlin:20270301T093000\r\nSUMMARY:Review\r\n"
                                "RRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=8\r\n"
                                "EXDATE;TZID=Europe/Berlin:20270308T090000\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
                                "DESCRIPTION:Review\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// Continues one character after each match, so overlapping matches count too: "aa" is found twice
// in "aaa". The text searched for must not be empty.
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        count++;
    return count;
}

} // namespace

// Adds the command line to the server fixture, so that a series can be changed one occurrence at a
// time as a user would and read back as a list of what takes place.
class SyncSeriesTest : public SyncServerTest {
protected:
    // wendlow-cli in New York (not the series' zone), at a fixed moment.
    TestProcess::Outcome Cli(const std::vector<std::string>& arguments)
    {
        // With the clock fixed at February 2027, the whole series lies in the future whenever the
        // test runs. Expected times are in New York, which would expose an occurrence computed in
        // the local zone instead of Berlin.
        TestProcess::Options options;
        options.program = WENDLOW_CLI;
        options.arguments = { "--folder", fEntries };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = { { "TZ", "America/New_York" }, { "WENDLOW_NOW", "2027-02-01T12:00:00Z" } };
        TestProcess process(options);
        TestProcess::Outcome outcome = process.Finish(std::chrono::seconds(60));
        EXPECT_EQ(outcome.status, 0) << process.Describe();
        return outcome;
    }

    // The starts and summaries of the series' occurrences in March and April, as agenda lists them.
    std::vector<std::string> Agenda()
    {
        std::vector<std::string> rows;
        // 61 days from 1 March are the 31 of March and the 30 of April, which covers all eight
        // weeks of the series.
        for (const std::string& line : Lines(Cli({ "agenda", "--from", "2027-03-01", "--days", "61" }).out)) {
            const std::vector<std::string> fields = [&] {
                std::vector<std::string> parts;
                size_t begin = 0;
                // Collects what lies before each tab; the part after the last tab is added once
                // the loop has ended, so a line without tabs gives a single field.
                for (size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', begin)) {
                    parts.push_back(line.substr(begin, tab - begin));
                    begin = tab + 1;
                }
                parts.push_back(line.substr(begin));
                return parts;
            }();
            // The start is field 0 and the summary field 5; lines with fewer fields are not
            // occurrences in this form and are skipped.
            if (fields.size() > 5)
                rows.push_back(fields[0] + " " + fields[5]);
        }
        return rows;
    }

    // A series is one entry however many of its occurrences were changed, so there must be exactly
    // one file. The empty result lets the caller stop without reading from an empty list.
    std::string SeriesFile()
    {
        std::vector<entry_ref> refs = EntryIndex::List(fEntries.c_str(), CalendarItem::Kind::kAppointment);
        EXPECT_EQ(refs.size(), 1u);
        return refs.empty() ? std::string() : refs[0].Path().Std();
    }
};

// The rule gives eight Mondays from 1 March to 19 April, and without the cancelled 8 March seven
// are left. 09:00 in Berlin is 03:00 in New York, but 04:00 on 22 March, when New York already has
// daylight-saving time and Berlin does not yet.
TEST_F(SyncSeriesTest, ASeriesChangedInPartOnEitherSideReachesTheOtherWhole)
{
    fServer.PeerPut("events", kPeerSeries);
    Sync();
    const std::string path = SeriesFile();
    ASSERT_FALSE(path.empty());
    // The same rule as the peer's with its parts in another order, since the entry stores it as
    // written anew and not as the original text.
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat"), TypedText("FREQ=WEEKLY;COUNT=8;BYDAY=MO"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_zone"), TypedText("Europe/Berlin"));
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:alarms"), TypedText("-PT15M"));
    // Exceptions are kept in UTC: 09:00 in Berlin on 8 March is 08:00, as winter time still
    // applies.
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_cancelled"), TypedText("20270308T080000Z"));
    // The moved occurrence is keyed by its original start, 15 March, followed by just the fields
    // that differ from the series. Its new start, 10:00 in Berlin on 16 March, is 09:00 UTC.
    EXPECT_EQ(GetXattr(path, "user.APPOINTMENT:repeat_changed"),
        TypedText("20270315T080000Z\tstart=20270316T090000Z\tsummary=Moved by peer"));
    // Every occurrence, at 09:00 in Berlin across both daylight-saving changes.
    EXPECT_EQ(Agenda(),
        (std::vector<std::string> { "2027-03-01T03:00:00 Review", "2027-03-16T05:00:00 Moved by peer",
            "2027-03-22T04:00:00 Review", "2027-03-29T03:00:00 Review", "2027-04-05T03:00:00 Review",
            "2027-04-12T03:00:00 Review", "2027-04-19T03:00:00 Review" }));

    // Here: one occurrence cancelled, another changed alone.
    Cli({ "trash", path, "--occurrence", "2027-03-22T04:00:00-04:00" });
    // An occurrence is named by its start, here with the offset of New York: 03:00 at -04:00 is
    // 07:00 UTC, or 09:00 in Berlin in summer time.
    Cli({ "set", path, "--occurrence", "2027-04-05T03:00:00-04:00", "summary=Changed here" });
    Cli({ "set", path, "alarm=-PT10M" });
    TestProcess::Outcome up = Sync();
    EXPECT_NE(up.out.find("1 uploaded"), std::string::npos) << up.out;
    const std::string server = fServer.PeerOutput({ "get", "events", "series-1" });
    // Ours replaced the peer's series, none of it doubled.
    EXPECT_EQ(Count(server, "RRULE:FREQ=WEEKLY"), 1u) << server;
    // The counts in the raw item matter because joining our series with the peer's could leave two
    // of anything: rules, zones or versions of an occurrence.
    EXPECT_EQ(Count(server, "BEGIN:VTIMEZONE"), 1u) << server;
    // One for the occurrence the peer moved and one for the occurrence renamed here; the cancelled
    // ones are exceptions of the series and have no component of their own.
    EXPECT_EQ(Count(server, "RECURRENCE-ID"), 2u) << server;
    EXPECT_EQ(Count(server, "SUMMARY:Moved by peer"), 1u) << server;
    EXPECT_EQ(Count(server, "SUMMARY:Changed here"), 1u) << server;
    // Our alarm in place of the one the peer wrote, in the series and each changed occurrence.
    EXPECT_EQ(Count(server, "TRIGGER:-PT10M"), 3u) << server;
    EXPECT_EQ(Count(server, "TRIGGER:-PT15M"), 0u) << server;
    for (const char* cancelled : { "20270308T090000", "20270322T090000" })
        EXPECT_EQ(Count(server, cancelled), 1u) << cancelled << " in\n" << server;

    // There: the peer cancels another and moves the last, as a client adds its components.
    std::string changed = server;
    // The last END:VCALENDAR closes the calendar, so the new components go in just before it and
    // the rest of the item stays as we uploaded it.
    const size_t end = changed.rfind("END:VCALENDAR");
    ASSERT_NE(end, std::string::npos);
    changed.insert(end,
        "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20270102T000000Z\r\nRECURRENCE-ID;TZID=Europe/"
        "Berlin:20270412T090000\r\n"
        "DTSTART;TZID=Europe/Berlin:20270412T090000\r\nDTEND;TZID=Europe/Berlin:20270412T093000\r\n"
        "SUMMARY:Review\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20270102T000000Z\r\nRECURRENCE-ID;TZID=Europe/"
        "Berlin:20270419T090000\r\n"
        "DTSTART;TZID=Europe/Berlin:20270419T140000\r\nDTEND;TZID=Europe/Berlin:20270419T143000\r\n"
        "SUMMARY:Review late\r\nEND:VEVENT\r\n");
    fServer.PeerPut("events", changed);
    Sync();
    // The changes went into the entry that was already there; the series was not stored as a new
    // file.
    EXPECT_EQ(SeriesFile(), path);
    EXPECT_EQ(Agenda(),
        (std::vector<std::string> { "2027-03-01T03:00:00 Review", "2027-03-16T05:00:00 Moved by peer",
            "2027-03-29T03:00:00 Review", "2027-04-05T03:00:00 Changed here", "2027-04-19T08:00:00 Review late" }));
}
