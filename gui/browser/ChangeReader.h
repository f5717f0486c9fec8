#pragma once

#include "catalog/EntryCatalog.h"
#include "catalog/EntryFilter.h"

#include <storage/NodeMonitor.h>
#include <support/SupportDefs.h>

#include <mutex>
#include <vector>

class BColumnListView;
class BLooper;
class EntryKeys;

// The message a ChangeReader posts to its window when events wait to be taken (Take).
enum : uint32 {
    MSG_ENTRY_CHANGES_READ = 'bChR',
};

// A node monitor's target for the browser: on the monitor's thread it reads each file that is made or
// changed, once a burst, and hands the changed rows that the lists show already straight to the display thread
// (BColumnListView::ChangeRowsLater, without waiting), then the events with what was read to the window,
// which keeps the catalog, the counts and the status line and makes every other change of the lists. The
// display thread runs what is handed to it in order, so the window's later changes (a removal, a move)
// always come after such a preview and nothing removed comes back. A burst goes as one hand-off each way;
// one message stands for all the events not taken yet.
//
// Threads: the events, and the filters the previews are chosen by, are guarded by fLock; SetFilters and
// Take are for the window's thread, the rest runs on the monitor's. The window, the lists and the keys
// must outlive the monitor that calls this.
class ChangeReader : public NodeMonitorTarget {
public:
    // An event and, for one that EntryCatalog::ReadsFile, what reading its file gave.
    struct Event {
        node_monitor_event event;
        bool read = false;
        EntryReading reading;
    };

    ChangeReader(BLooper* window, EntryKeys* keys, BColumnListView* tasks, BColumnListView* appointments);

    // The filters the lists show rows by; set again whenever they change.
    void SetFilters(const EntryFilter& tasks, const EntryFilter& appointments);
    // The events read since the last call, in the kernel's order.
    std::vector<Event> Take();

    void NodeMonitorEvent(const node_monitor_event& event) override;
    void NodeMonitorEventsDelivered() override;

private:
    void Preview();

    BLooper* fWindow;
    EntryKeys* fKeys;
    BColumnListView* fTasks;
    BColumnListView* fAppointments;

    std::mutex fLock;
    EntryFilter fTaskFilter; // guarded by fLock
    EntryFilter fAppointmentFilter; // guarded by fLock
    std::vector<Event> fWaiting; // guarded by fLock
    bool fPosted = false; // guarded by fLock: a message is on its way and no Take came since

    std::vector<Event> fBatch; // the monitor's thread only
};
