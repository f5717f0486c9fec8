#pragma once

#include "browser/BrowserSettings.h"
#include "browser/ChangeReader.h"
#include "browser/EntryListModel.h"
#include "catalog/EntryScanner.h"
#include "sync/schedule/SyncScheduler.h"

#include <app/NodeMonitorMessenger.h>
#include <interface/ColumnRow.h>
#include <interface/Window.h>
#include <storage/NodeMonitor.h>
#include <support/String.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class BButton;
class BColumnListView;
class BMenuField;
class BPopUpMenu;
class BStringView;
class BTabView;
class BTextControl;

// The entries browser: every task and appointment under one folder, in two lists (tabs), searched,
// filtered and sorted, kept current as files change. Counted by the application like an entry window:
// it posts MSG_ENTRY_WINDOW_CLOSED when it closes. Opening an entry, and making a new one, is asked of
// the application (B_REFS_RECEIVED, MSG_NEW_TASK_IN, MSG_NEW_APPOINTMENT_IN), which owns the editors.
//
// The rows, their keys, the filters and the counts are the list model's (EntryListModel); the window
// hands what it says to the list views and the status line, and keeps the layout, controls and actions.
//
// Threads: the model belongs to the window's thread, which also makes and forgets the keys. A scan runs on the
// scanner's threads, which hand their batches over under fPendingLock and post kScanArrived; the node monitor's thread
// reads what changed and hands it over through the change reader, which shows a changed row at once (looking its key up
// in the model's keys); the sync scheduler's thread posts what the sync does (the window listens while it is open).
// None of them waits for the window.
class BrowserWindow : public BWindow, private EntryScanSink {
public:
    // Keeps the window's frame, column widths and sort when it closes; called on the window's thread.
    using LayoutKeeper = std::function<void(const BrowserSettings& layout)>;

    // folder: absolute. stored: the settings the layout is read from (null: the window's own); keeper:
    // where it goes when the window closes (empty: nowhere). sync: the instance's syncs, which must
    // outlive the window; the Sync button and the status line are theirs when they are of this folder
    // (null: no sync here). Built hidden; the caller shows it.
    BrowserWindow(const char* folder, const BMessage* stored, LayoutKeeper keeper, SyncScheduler* sync = nullptr);
    ~BrowserWindow() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    const BString& Folder() const { return fFolder; }
    // Where the requests to open and make entries, and the closing message, go: be_app unless set.
    // Set before the window is shown.
    void SetRequestTarget(BLooper* looper) { fRequestTarget = looper; }

private:
    void EntriesScanned(std::vector<EntryRow>&& batch) override;
    void ScanFinished(const ScanSummary& summary) override;

    void BuildViews();
    BView* BuildTaskPage(BRect frame);
    BView* BuildAppointmentPage(BRect frame);
    void ApplyLayout();
    BrowserSettings CurrentLayout() const;

    void Start();
    // Watches the sync settings' folder; false when it cannot (no settings folder yet).
    bool WatchSyncSettings();
    // What the sync settings file says now, in the status line's words.
    void TakeSyncSettings();
    void TakeScanResults();
    void TakeChanges();
    // Hands the model's update to the lists, then the categories and the status line follow.
    void ShowUpdate(EntryListModel::Update& update);
    // After a filter, the search or the category changed: the change reader's filters too.
    void FiltersChanged(EntryListModel::Update& update);
    void RefreshCategories();
    void UpdateStatus();
    // The actions on selected entries, enabled while some are selected.
    void UpdateActions();

    BColumnListView* ListFor(entry_kind kind) const;
    entry_kind ShownKind() const;
    std::vector<const EntryRow*> SelectedRows(entry_kind kind) const;

    void OpenSelected(const BMessage* message);
    void NewEntry(entry_kind kind);
    void MarkDone(bool done);
    void MoveToTrash(entry_kind kind);
    void TrashAnswered(const BMessage* message);
    void ShowError(const char* text);
    void Request(BMessage* message);

    BString fFolder;
    LayoutKeeper fKeeper;
    BLooper* fRequestTarget = nullptr;
    BrowserSettings fLayout;

    EntryListModel fModel;
    std::set<std::string> fCategoriesShown;
    bool fShowsNoCategory = false;

    // What "Mark Done" replaced, by path, for "Mark Not Done" to put back (this window's session only).
    std::unordered_map<std::string, uint16> fStatusBeforeDone;

    BTabView* fTabView = nullptr;
    BColumnListView* fTaskList = nullptr;
    BColumnListView* fAppointmentList = nullptr;
    BTextControl* fSearch = nullptr;
    BPopUpMenu* fCategoryMenu = nullptr;
    BMenuField* fCategoryField = nullptr;
    BButton* fMarkDoneButton = nullptr;
    BButton* fMarkNotDoneButton = nullptr;
    BButton* fTaskTrashButton = nullptr;
    BButton* fAppointmentTrashButton = nullptr;
    BStringView* fStatus = nullptr;
    BString fStatusShown;
    BString fEmptyTasksShown;
    BString fEmptyAppointmentsShown;
    bool fActionsShown = false;
    bool fTasksSelected = false;
    bool fAppointmentsSelected = false;
    BButton* fSyncButton = nullptr;
    // The last thing the sync said, shown after the counts.
    BString fSyncText;
    bool fSyncing = false;

    std::mutex fPendingLock;
    std::vector<std::vector<EntryRow>> fPendingBatches; // guarded by fPendingLock
    std::optional<ScanSummary> fPendingSummary; // guarded by fPendingLock

    // Declared after what they use, so that they stop first: the scanner hands to the pending batches,
    // the monitor to the change reader.
    EntryScanner fScanner;
    std::unique_ptr<ChangeReader> fReader;
    std::unique_ptr<BNodeMonitor> fMonitor;
    // A watch on the sync settings' folder, so that the status line follows the file; the monitor goes
    // before the messenger it hands to.
    std::unique_ptr<BNodeMonitorMessenger> fSettingsMessenger;
    std::unique_ptr<BNodeMonitor> fSettingsMonitor;
    // The instance's; fSyncsHere when it syncs this window's folder.
    SyncScheduler* fSync = nullptr;
    bool fSyncsHere = false;
    // True while this window's account form is open.
    std::shared_ptr<std::atomic<bool>> fSetUpOpen = std::make_shared<std::atomic<bool>>(false);
};
