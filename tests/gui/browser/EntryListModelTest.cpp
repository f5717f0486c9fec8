#include "browser/EntryListModel.h"
#include "browser/EntryColumns.h"
#include "tests/lib/catalog/CatalogFixture.h"

#include <kernel/testing/ClockSetting.h>
#include <storage/NodeMonitor.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// 2027-06-15 12:00:00 UTC: the moment "now" stands at unless a case sets another.
constexpr time_t kNow = 1813060800;
constexpr time_t kHour = 3600;

// Hands the monitor's events to the test's thread, which owns the model, as the window's looper does.
class Queue : public NodeMonitorTarget {
public:
    void NodeMonitorEvent(const node_monitor_event& event) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fEvents.push_back(event);
    }
    std::deque<node_monitor_event> Take()
    {
        std::lock_guard<std::mutex> guard(fLock);
        std::deque<node_monitor_event> events;
        events.swap(fEvents);
        return events;
    }

private:
    std::mutex fLock;
    std::deque<node_monitor_event> fEvents;
};

// One list's part of an update, as text: "whole 3", then "+key summary" for a row, "-key" for a removal.
std::vector<std::string> Describe(const EntryListModel::ListUpdate& update, int32 summaryColumn)
{
    std::vector<std::string> said;
    if (update.whole)
        said.push_back("whole " + std::to_string(update.whole->size()));
    for (const auto& [key, row] : update.changes) {
        if (row)
            said.push_back("+" + std::to_string(key) + " " + row->FieldText(summaryColumn));
        else
            said.push_back("-" + std::to_string(key));
    }
    return said;
}

using Said = std::vector<std::string>;

class EntryListModelTest : public CatalogFixture {
protected:
    void SetUp() override
    {
        fTasks = MakeFolder("Tasks");
        fAppointments = MakeFolder("Appointments");
        fMonitor = std::make_unique<BNodeMonitor>(&fQueue);
        fModel = std::make_unique<EntryListModel>(Folder().c_str());
    }
    void TearDown() override { fMonitor.reset(); }

    // Watches, then reads the folder, as the window starts.
    EntryListModel::Update Start()
    {
        EXPECT_EQ(fMonitor->StartWatching(Folder().c_str(), EntryCatalog::WatchFlags()), B_OK);
        EntryListModel::Update update;
        fModel->Rescan(&update);
        return update;
    }

    // What the monitor has seen so far, applied.
    EntryListModel::Update Apply()
    {
        EXPECT_EQ(fMonitor->Flush(), B_OK);
        EntryListModel::Update update;
        for (const node_monitor_event& event : fQueue.Take())
            fModel->Apply(event, nullptr, &update);
        return update;
    }

    Said Tasks(const EntryListModel::Update& update) const
    {
        return Describe(update.lists[EntryListModel::TASKS], EntryColumns::TASK_SUMMARY);
    }
    Said Appointments(const EntryListModel::Update& update) const
    {
        return Describe(update.lists[EntryListModel::APPOINTMENTS], EntryColumns::APPOINTMENT_SUMMARY);
    }
    std::string Key(const std::string& path) const { return std::to_string(fModel->Keys()->Find(BString(path))); }
    std::set<std::string> Categories() const
    {
        std::set<std::string> present;
        bool none = false;
        fModel->Categories(&present, &none);
        if (none)
            present.insert("(none)");
        return present;
    }

    ClockSetting fClock { kNow };
    std::string fTasks;
    std::string fAppointments;
    Queue fQueue;
    std::unique_ptr<BNodeMonitor> fMonitor;
    std::unique_ptr<EntryListModel> fModel;
};

} // namespace

TEST_F(EntryListModelTest, AChangeToOneEntryChangesOneRowAndTheCountsFollow)
{
    const int32_t later = static_cast<int32_t>(kNow + kHour);
    MakeTask("Tasks/a", "Pay rent", 1, 0, later, "Home");
    const std::string b = MakeTask("Tasks/b", "Call Ann", 2, 0, later + 1, "Work");
    MakeTask("Tasks/c", "Water plants", 3, 0, later + 2, "Home");
    MakeAppointment("Appointments/d", "Dentist", later, later + 1800);

    EntryListModel::Update started = Start();
    EXPECT_EQ(Tasks(started), (Said { "whole 3" }));
    EXPECT_EQ(Appointments(started), (Said { "whole 1" }));
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 3u);
    EXPECT_EQ(fModel->StatusText().line, BString("3 tasks and 1 appointment shown; 0 overdue."));

    ASSERT_TRUE(SetXattr(b, "user.TASK:summary", TypedText("Call Ann back")));
    EntryListModel::Update changed = Apply();
    EXPECT_EQ(Tasks(changed), (Said { "+" + Key(b) + " Call Ann back" }));
    EXPECT_EQ(Appointments(changed), Said {});
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 3u);

    // Done, under "Open": the row leaves its list, and the counts with it.
    EntryListModel::Update open;
    fModel->SetTaskFilter(TASKS_OPEN, &open);
    EXPECT_EQ(Tasks(open), (Said { "whole 3" }));
    ASSERT_TRUE(SetXattr(b, "user.TASK:status", TypedNumber("SHRT", int16_t(100))));
    EXPECT_EQ(Tasks(Apply()), (Said { "-" + Key(b) }));
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 2u);
    EXPECT_EQ(fModel->StatusText().line, BString("2 tasks and 1 appointment shown; 0 overdue."));

    // A change to a row that no list shows shows nothing.
    ASSERT_TRUE(SetXattr(b, "user.TASK:summary", TypedText("Call Ann at last")));
    EntryListModel::Update hidden = Apply();
    EXPECT_TRUE(hidden.Empty()) << Tasks(hidden).size();
}

TEST_F(EntryListModelTest, ARemovalTakesItsRowItsKeyAndItsCategory)
{
    const std::string work = MakeTask("Tasks/work", "Report", 1, 0, 0, "Work");
    const std::string home = MakeTask("Tasks/home", "Dishes", 1, 0, 0, "Home");
    MakeTask("Tasks/loose", "Something", 1, 0, 0, "");
    Start();
    EXPECT_EQ(Categories(), (std::set<std::string> { "Home", "Work", "(none)" }));
    const uint64 key = fModel->Keys()->Find(BString(work));
    ASSERT_NE(key, 0u);
    ASSERT_NE(fModel->RowFor(key), nullptr);

    ASSERT_EQ(unlink(work.c_str()), 0);
    EXPECT_EQ(Tasks(Apply()), (Said { "-" + std::to_string(key) }));
    EXPECT_EQ(fModel->RowFor(key), nullptr);
    EXPECT_EQ(fModel->Keys()->Find(BString(work)), 0u);
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 2u);
    EXPECT_EQ(Categories(), (std::set<std::string> { "Home", "(none)" }));

    // A category changed away counts as gone from the old one.
    ASSERT_TRUE(SetXattr(home, "user.TASK:category", TypedText("")));
    Apply();
    EXPECT_EQ(Categories(), (std::set<std::string> { "(none)" }));
}

TEST_F(EntryListModelTest, ARenameKeepsTheRowsKeyAndARenameOntoAnotherLeavesOneRow)
{
    const std::string first = MakeTask("Tasks/first", "First");
    const std::string second = MakeTask("Tasks/second", "Second");
    const std::string third = MakeTask("Tasks/third", "Third");
    Start();
    const std::string firstKey = Key(first);
    const std::string thirdKey = Key(third);

    const std::string renamed = fTasks + "/renamed";
    ASSERT_EQ(rename(first.c_str(), renamed.c_str()), 0);
    EXPECT_EQ(Tasks(Apply()), (Said { "+" + firstKey + " First" }));
    EXPECT_EQ(Key(renamed), firstKey);
    ASSERT_NE(fModel->RowFor(std::stoull(firstKey)), nullptr);
    EXPECT_EQ(fModel->RowFor(std::stoull(firstKey))->path, BString(renamed));

    // Onto another entry: one row is left, at that path, under its key, showing what moved there.
    const std::string secondKey = Key(second);
    ASSERT_EQ(rename(second.c_str(), third.c_str()), 0);
    EXPECT_EQ(Tasks(Apply()), (Said { "-" + secondKey, "+" + thirdKey + " Second" }));
    EXPECT_EQ(Key(third), thirdKey);
    EXPECT_EQ(Key(second), "0");
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 2u);

    // Out of the folder (into a hidden one, which is not watched): gone.
    const std::string outside = MakeFolder(".away") + "/third";
    ASSERT_EQ(rename(third.c_str(), outside.c_str()), 0);
    EXPECT_EQ(Tasks(Apply()), (Said { "-" + thirdKey }));
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 1u);
}

TEST_F(EntryListModelTest, AScansRowsComeInOnePassAndKeepTheirKeysThroughARescan)
{
    const std::string kept = MakeTask("Tasks/kept", "Kept");
    const std::string gone = MakeTask("Tasks/gone", "Gone");
    MakeAppointment(
        "Appointments/meeting", "Meeting", static_cast<int32_t>(kNow + kHour), static_cast<int32_t>(kNow + 2 * kHour));
    std::vector<EntryRow> rows;
    ScanSummary summary;
    ASSERT_EQ(EntryScanner::Scan(Folder().c_str(), &rows, &summary), B_OK);
    ASSERT_EQ(rows.size(), 3u);

    // Batch by batch into the catalog, nothing shown until the end, then every row at once.
    fModel->BeginScan();
    EXPECT_EQ(fModel->StatusText().line, BString("Reading entries\xE2\x80\xA6"));
    for (EntryRow& row : rows) {
        std::vector<EntryRow> batch;
        batch.push_back(std::move(row));
        fModel->AddScanned(std::move(batch));
    }
    EntryListModel::Update finished;
    fModel->FinishScan(summary, &finished);
    EXPECT_EQ(Tasks(finished), (Said { "whole 2" }));
    EXPECT_EQ(Appointments(finished), (Said { "whole 1" }));
    EXPECT_TRUE(fModel->ScanDone());
    EXPECT_EQ(fModel->StatusText().line, BString("2 tasks and 1 appointment shown; 0 overdue."));

    const uint64 key = fModel->Keys()->Find(BString(kept));
    const uint64 goneKey = fModel->Keys()->Find(BString(gone));
    ASSERT_NE(key, 0u);
    ASSERT_NE(goneKey, 0u);
    std::set<uint64> keys;
    for (const BColumnRow& row : *finished.lists[EntryListModel::TASKS].whole)
        keys.insert(row.Key());
    EXPECT_EQ(keys, (std::set<uint64> { key, goneKey }));

    // A rescan (the kernel's queue overflowed) lists again: the row that stays keeps its key, and so its
    // selection; the one that went keeps none.
    ASSERT_EQ(unlink(gone.c_str()), 0);
    EntryListModel::Update again;
    fModel->Rescan(&again);
    EXPECT_EQ(Tasks(again), (Said { "whole 1" }));
    EXPECT_EQ(again.lists[EntryListModel::TASKS].whole->front().Key(), key);
    EXPECT_EQ(fModel->Keys()->Find(BString(kept)), key);
    EXPECT_EQ(fModel->Keys()->Find(BString(gone)), 0u);
    EXPECT_EQ(fModel->RowFor(goneKey), nullptr);
    EXPECT_EQ(fModel->CountShown(EntryListModel::TASKS), 1u);
}

// The overdue count beside the lists, at moments where days and years turn: a task an hour past its
// deadline is overdue, one an hour before it is not, and a done one never.
TEST_F(EntryListModelTest, TheOverdueCountFollowsNowAtTheTurnsOfDaysAndYears)
{
    const struct {
        const char* name;
        time_t now;
    } moments[] = {
        { "year end", 1830297000 }, // 2027-12-31 23:50 UTC
        { "29 February", 1835438400 }, // 2028-02-29 12:00 UTC
        { "a daylight-saving change", 1806195600 }, // 2027-03-28 01:00 UTC, clocks go forward in Europe
        { "2037", 2145915000 }, // 2037-12-31 23:30 UTC
    };
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    for (const auto& moment : moments) {
        SCOPED_TRACE(moment.name);
        fClock.Set(moment.now);
        const std::string folder = MakeFolder(std::string("Tasks/") + std::to_string(moment.now));
        const std::string name = folder.substr(Folder().size() + 1);
        MakeTask(name + "/late", "Late", 1, 0, static_cast<int32_t>(moment.now - kHour));
        MakeTask(name + "/soon", "Soon", 1, 0, static_cast<int32_t>(moment.now + kHour));
        MakeTask(name + "/done", "Done", 1, 100, static_cast<int32_t>(moment.now - kHour));
        EntryListModel model(folder.c_str());
        EntryListModel::Update update;
        model.Rescan(&update);
        EXPECT_EQ(model.StatusText().line, BString("3 tasks and 0 appointments shown; 1 overdue."));
        // Under "Overdue", the one list row.
        EntryListModel::Update overdue;
        model.SetTaskFilter(TASKS_OVERDUE, &overdue);
        EXPECT_EQ(Tasks(overdue), (Said { "whole 1" }));
        EXPECT_EQ(model.CountShown(EntryListModel::TASKS), 1u);
    }
    unsetenv("TZ");
    tzset();
}
