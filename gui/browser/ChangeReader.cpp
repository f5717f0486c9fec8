#include "browser/ChangeReader.h"

#include "browser/EntryColumns.h"
#include "browser/EntryKeys.h"
#include "catalog/EntryReader.h"

#include <app/Looper.h>
#include <app/Message.h>
#include <interface/ColumnListView.h>
#include <kernel/OS.h>

#include <ctime>
#include <string>
#include <unordered_map>

ChangeReader::ChangeReader(BLooper* window, EntryKeys* keys, BColumnListView* tasks, BColumnListView* appointments)
    : fWindow(window)
    , fKeys(keys)
    , fTasks(tasks)
    , fAppointments(appointments)
{
    fAppointmentFilter.SetKind(ENTRY_APPOINTMENT);
}

void ChangeReader::SetFilters(const EntryFilter& tasks, const EntryFilter& appointments)
{
    std::lock_guard lock(fLock);
    fTaskFilter = tasks;
    fAppointmentFilter = appointments;
}

std::vector<ChangeReader::Event> ChangeReader::Take()
{
    std::lock_guard lock(fLock);
    fPosted = false;
    std::vector<Event> taken;
    taken.swap(fWaiting);
    return taken;
}

void ChangeReader::NodeMonitorEvent(const node_monitor_event& event)
{
    Event read;
    read.event = event;
    fBatch.push_back(std::move(read));
}

void ChangeReader::NodeMonitorEventsDelivered()
{
    if (fBatch.empty())
        return;
    // A file made, written and given its attributes comes as several events: it is read once, for the
    // last of them, after them all; the earlier ones are covered by that reading and go no further.
    std::unordered_map<std::string, size_t> last;
    for (size_t i = 0; i < fBatch.size(); i++) {
        if (EntryCatalog::ReadsFile(fBatch[i].event))
            last[fBatch[i].event.ref.Path().Std()] = i;
    }
    size_t kept = 0;
    for (size_t i = 0; i < fBatch.size(); i++) {
        Event& event = fBatch[i];
        if (EntryCatalog::ReadsFile(event.event)) {
            const BString path = event.event.ref.Path();
            if (last[path.Std()] != i)
                continue;
            event.read = true;
            event.reading.result = EntryReader::Read(path.String(), &event.reading.row);
        }
        if (kept != i)
            fBatch[kept] = std::move(event);
        kept++;
    }
    fBatch.resize(kept);
    bool post = false;
    {
        std::lock_guard lock(fLock);
        // Handed to the display under the lock, so that a change of filters the window makes after it
        // reaches the display after it too.
        Preview();
        for (Event& event : fBatch)
            fWaiting.push_back(std::move(event));
        post = !fPosted;
        fPosted = true;
    }
    fBatch.clear();
    if (post)
        fWindow->PostMessage(MSG_ENTRY_CHANGES_READ);
}

void ChangeReader::Preview()
{
    // The last reading of each path changed in place; a path that went, moved or stopped being an entry
    // in the burst is left to the window.
    std::unordered_map<std::string, const Event*> latest;
    for (const Event& event : fBatch) {
        const node_monitor_event& monitored = event.event;
        const bool inPlace = monitored.opcode == B_ATTR_CHANGED || monitored.opcode == B_ENTRY_WRITTEN;
        const std::string path = monitored.ref.Path().Std();
        if (event.read && inPlace && event.reading.result == READ_ENTRY)
            latest[path] = &event;
        else
            latest.erase(path);
        if (monitored.opcode == B_ENTRY_MOVED)
            latest.erase(monitored.fromRef.Path().Std());
    }
    if (latest.empty())
        return;
    // The filters keep the days the window worked out last (working them out costs a look at the time
    // zone each): a row that has just left "today" may show its change until the window removes it.
    const time_t now = real_time_clock();
    std::vector<BColumnRow> tasks;
    std::vector<BColumnRow> appointments;
    for (const auto& [path, event] : latest) {
        const EntryRow& row = event->reading.row;
        const uint64 key = fKeys->Find(row.path);
        if (key == 0)
            continue;
        if (row.kind == ENTRY_TASK && fTaskFilter.Matches(row))
            tasks.push_back(EntryColumns::TaskRow(row, key, now));
        else if (row.kind == ENTRY_APPOINTMENT && fAppointmentFilter.Matches(row))
            appointments.push_back(EntryColumns::AppointmentRow(row, key));
    }
    fTasks->ChangeRowsLater(tasks);
    fAppointments->ChangeRowsLater(appointments);
}
