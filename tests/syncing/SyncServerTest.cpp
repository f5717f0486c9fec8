#include "tests/support/CannedServer.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"
#include "tests/support/Xattr.h"

#include "entries/Appointment.h"
#include "entries/Task.h"
#include "icalendar/EntryIndex.h"
#include "icalendar/EntryStore.h"
#include "syncing/SyncEngine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct PeerItem {
    std::string href;
    std::string uid;
    std::string summary;
};

std::string Todo(const std::string& uid, const std::string& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Peer//EN\r\nBEGIN:VTODO\r\nUID:" + uid
        + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nPRIORITY:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

// An entries folder and a Radicale with alice's calendars "tasks" (VTODO) and "events" (VEVENT), made by
// the other client; wendlow-cli sync runs with settings and state folders of the case's own.
class SyncServerTest : public testing::Test {
protected:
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
        setenv("XDG_CONFIG_HOME", (fFolder / "config").c_str(), 1);
    }

    std::string Peer(const std::vector<std::string>& arguments)
    {
        TestProcess::Outcome outcome = fServer.Peer(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err << "\nRadicale:\n" << fServer.Log();
        return outcome.out;
    }

    std::string PeerPut(const std::string& collection, const std::string& data)
    {
        const std::string path = fFolder / "item.ics";
        std::ofstream(path, std::ios::binary) << data;
        return Peer({ "put", collection, path });
    }

    // The other client's view of a collection, by UID.
    std::map<std::string, PeerItem> PeerItems(const std::string& collection)
    {
        std::map<std::string, PeerItem> items;
        for (const std::string& line : Lines(Peer({ "dump", collection }))) {
            size_t first = line.find('\t');
            size_t second = line.find('\t', first + 1);
            PeerItem item { line.substr(0, first), line.substr(first + 1, second - first - 1),
                line.substr(second + 1) };
            EXPECT_EQ(items.count(item.uid), 0u) << "UID " << item.uid << " twice on the server";
            items[item.uid] = item;
        }
        return items;
    }

    std::string MakeTask(const std::string& summary)
    {
        std::unique_ptr<Task> task(Task::NewIn((fEntries + "/Tasks/").c_str()));
        task->SetSummary(summary.c_str());
        task->SetPriority(2);
        EXPECT_TRUE(task->Save());
        return fEntries + "/Tasks/" + task->GetId().Std();
    }

    std::string MakeAppointment(const std::string& summary, time_t start)
    {
        std::unique_ptr<Appointment> appointment(Appointment::NewIn((fEntries + "/Appointments/").c_str()));
        appointment->SetSummary(summary.c_str());
        appointment->SetStart(start);
        appointment->SetEnd(start + 1800);
        EXPECT_TRUE(appointment->Save());
        return fEntries + "/Appointments/" + appointment->GetId().Std();
    }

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
            EXPECT_EQ(items.count(item.uid.Std()), 0u) << "UID " << item.uid.Std() << " twice here";
            items[item.uid.Std()] = item.summary.Std();
        }
        return items;
    }

    std::vector<std::string> Arguments(const std::string& password = "correct horse")
    {
        return { "--folder", fEntries, "sync", "--url", fServer.Url("/"), "--user", "alice", "--password-command",
            "printf '%s\\n' '" + password + "'" };
    }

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
    TestProcess::Outcome Sync(int expected = 0) { return Sync(Arguments(), expected); }

    // The engine in this process, with a hook at each step.
    SyncReport RunEngine(std::function<void(const std::string&)> progress = nullptr)
    {
        SyncEngine::Options options;
        options.folder = fEntries;
        options.account.url = fServer.Url("/");
        options.account.user = "alice";
        options.account.password = "correct horse";
        options.account.timeoutMs = 10'000;
        options.progress = std::move(progress);
        SyncEngine engine(options);
        SyncReport report;
        engine.Run(&report);
        return report;
    }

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
    const std::string groceries = MakeTask("Groceries");
    MakeTask("Taxes, 2026; \"quoted\"");
    MakeAppointment("Dentist", 1798790400);

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("3 uploaded"), std::string::npos) << outcome.out;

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
    EXPECT_EQ(href->substr(4, 13), "/alice/tasks/");
    ASSERT_TRUE(GetXattr(groceries, "user.SYNC:etag").has_value());

    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
}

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
    std::set<std::string> summaries;
    for (const auto& [id, item] : remote)
        summaries.insert(item.summary);
    EXPECT_EQ(summaries.count("Plan the trip to Oslo (conflicting copy)"), 1u);

    outcome = Sync();
    EXPECT_NE(outcome.out.find("nothing to do"), std::string::npos) << outcome.out;
}

TEST_F(SyncServerTest, DeletedOnOneSideAndChangedOnTheOtherIsKept)
{
    const std::string kept = MakeTask("Deleted there, changed here");
    const std::string restored = MakeTask("Deleted here, changed there");
    const std::string goneHere = MakeTask("Deleted here only");
    MakeTask("Deleted there only");
    Sync();
    std::map<std::string, std::string> uids;
    for (const auto& [uid, summary] : LocalItems(CalendarItem::Kind::kTask))
        uids[summary] = uid;

    Peer({ "delete", "tasks", uids["Deleted there, changed here"] });
    SetSummary(kept, "Changed here after all");
    ASSERT_EQ(unlink(restored.c_str()), 0);
    Peer({ "edit", "tasks", uids["Deleted here, changed there"], "Changed there after all" });
    ASSERT_EQ(unlink(goneHere.c_str()), 0);
    Peer({ "delete", "tasks", uids["Deleted there only"] });

    TestProcess::Outcome outcome = Sync();
    EXPECT_NE(outcome.out.find("1 deleted here"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("1 deleted on the server"), std::string::npos) << outcome.out;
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
    TestProcess::Outcome outcome = Sync(Arguments("wrong horse"), 2);
    EXPECT_NE(outcome.err.find("refused"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("wrong horse"), std::string::npos) << "the password is never shown";
    EXPECT_EQ(outcome.out.find("wrong horse"), std::string::npos) << "the password is never shown";
    EXPECT_TRUE(PeerItems("tasks").empty());
}

} // namespace
