/*
 * Shows a folder's tasks and appointments in two lists and carries out what the user asks of them.
 * Rows come from a scan and from watched file changes; both go into fModel, which answers with an
 * update that ShowUpdate passes on to the lists. The scan only queues its results under
 * fPendingLock and posts a message, so model and views are touched from the window's own message
 * handling. Search, category and filter choices take the same road through FiltersChanged. Opening
 * and creating entries is left to the application by message, while marking and trashing work on
 * the files themselves.
 */
#include "browser/BrowserWindow.h"

#include "browser/BrowserMessages.h"
#include "browser/EntryColumns.h"
#include "browser/SyncSetupWindow.h"
#include "catalog/TextFold.h"
#include "editors/MessageCodes.h"
#include "entries/Task.h"
#include "sync/settings/SyncSettings.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/ColumnListView.h>
#include <interface/Font.h>
#include <interface/Invoker.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/StringView.h>
#include <interface/Tab.h>
#include <interface/TabView.h>
#include <interface/TextControl.h>
#include <kernel/OS.h>
#include <storage/Entry.h>
#include <storage/Trash.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace {

// Codes for the messages the window's controls, shortcuts and own methods send to it. They all
// meet in one switch in MessageReceived, so each value must differ; kTrash and kTrashShown differ
// only in the case of their last letter.
enum : uint32 {
    kStart = 'bSta',
    kScanArrived = 'bScn',
    kSearchChanged = 'bSrc',
    kFocusSearch = 'bFnd',
    kCategoryChosen = 'bCat',
    kFilterChosen = 'bFlt',
    kOpen = 'bOpn',
    kSelectionChanged = 'bSel',
    kNewTask = 'bNTs',
    kNewAppointment = 'bNAp',
    kNewEntry = 'bNew',
    kMarkDone = 'bDon',
    kMarkNotDone = 'bUnd',
    kTrash = 'bTrs',
    kTrashShown = 'bTrS',
    kTrashAnswered = 'bTrA',
    kSyncNow = 'bSyN',
    kSearchDown = 'bSDn',
    kNextTab = 'bTbN',
    kPreviousTab = 'bTbP',
};

// These indexes follow the order in which BuildViews adds the pages. The selected one is also kept
// in the stored layout, so changing the order changes which tab an older layout opens.
const int32 kTaskTab = 0;
const int32 kAppointmentTab = 1;

// The height of a text line in whole pixels, by which the layout is measured so that it grows with
// the font. An ascent of 11.2 and a descent of 3.1 give 14.3, rounded up to 15.
float font_unit()
{
    font_height height;
    be_plain_font->GetHeight(&height);
    return std::ceil(height.ascent + height.descent);
}

// The width of a button for its label: the text rounded up, with one font unit of room on either
// side. A text of 50.3 pixels at a unit of 15 gives 51 + 30 = 81.
float label_width(const char* label)
{
    return std::ceil(be_plain_font->StringWidth(label)) + 2 * font_unit();
}

// What a date column needs to show every time whole: the widest the locale writes, bold and marked as an
// overdue deadline is, with the cell's margins; never narrower than its title.
float time_column_width(const char* title)
{
    // The title gets two units of room, a time only one. At a unit of 15, a title of 60 asks for
    // 90, and a marker of 8 with a time of 130.4 asks for 139 + 15 = 154, so the column becomes
    // 154 wide.
    float widest = std::ceil(be_bold_font->StringWidth(title)) + 2 * font_unit();
    const float marker = be_bold_font->StringWidth(EntryColumns::OverdueMarker());
    for (const BString& shown : EntryColumns::WidestTimes())
        widest = std::max(widest, std::ceil(marker + be_bold_font->StringWidth(shown.String())) + font_unit());
    return widest;
}

// The frame used until ApplyLayout finds a stored one: 58 by 34 font units, so 870 by 510 pixels
// at a unit of 15. BuildViews lays everything out at this size.
BRect default_frame()
{
    const float unit = font_unit();
    return BRect(80, 80, 80 + 58 * unit, 80 + 34 * unit);
}

// An entry's name for a prompt: its summary, else its file's name.
BString entry_name(const EntryRow& row)
{
    BString summary = TextFold::ValidUtf8(row.summary);
    if (!summary.IsEmpty())
        return summary;
    // Without a slash the whole path is the name; otherwise it is what follows the last slash, so
    // "/x/Tasks/milk" becomes "milk".
    const std::string path = row.path.Std();
    const size_t slash = path.rfind('/');
    return BString(TextFold::ValidUtf8(BString(slash == std::string::npos ? path : path.substr(slash + 1))));
}

// The same folder, through whatever links lead to either.
bool same_folder(const char* one, const std::string& other)
{
    struct stat first;
    struct stat second;
    // Device and inode together identify a folder however its path is spelled. If either path
    // cannot be looked up, for instance because the folder does not exist yet, only equal spelling
    // counts as the same.
    if (stat(one, &first) == 0 && stat(other.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    return other == one;
}

// Makes one level only, so the parent must be there already; NewEntry therefore calls it for the
// outer folder first. A folder that exists counts as success, which lets callers ask without
// looking beforehand.
status_t make_folder(const BString& path)
{
    if (mkdir(path.String(), 0755) == 0 || errno == EEXIST)
        return B_OK;
    return status_from_errno(errno);
}

} // namespace

// Prepares the views and the reader but reads no entries yet. Whether this folder is the one that
// syncs is settled here once, and fSyncsHere then decides about listening, watching the sync
// settings and what the Sync button does.
BrowserWindow::BrowserWindow(const char* folder, const BMessage* stored, LayoutKeeper keeper, SyncScheduler* sync)
    : BWindow(default_frame(), "Wendlow", B_TITLED_WINDOW, 0)
    , fFolder(folder)
    , fKeeper(std::move(keeper))
    , fModel(folder)
    , fSync(sync)
    , fSyncsHere(sync != nullptr && same_folder(fFolder.String(), sync->Folder()))
{
    SetTitle((BString("Wendlow \xE2\x80\x93 ") + fFolder).String());
    SetDocumentPath(fFolder.String());
    if (stored != nullptr)
        fLayout.Read(*stored);
    // The views come first: ApplyLayout sets widths and sorting on the lists, and the reader below
    // is given pointers to both of them.
    BuildViews();
    ApplyLayout();
    fReader = std::make_unique<ChangeReader>(this, fModel.Keys(), fTaskList, fAppointmentList);
    // The reader works with filters of its own, so it must be told the model's here and again
    // whenever they may have changed, as TakeChanges and FiltersChanged do.
    fReader->SetFilters(fModel.TaskFilter(), fModel.AppointmentFilter());

    // The shortcuts for a new entry and for the trash name no kind; the handler takes it from the
    // tab shown. Marking by key works only while the tasks are shown.
    AddShortcut('f', B_COMMAND_KEY, new BMessage(kFocusSearch));
    AddShortcut('n', B_COMMAND_KEY, new BMessage(kNewEntry));
    AddShortcut(B_DELETE, 0, new BMessage(kTrashShown));
    AddShortcut('d', B_COMMAND_KEY, new BMessage(kMarkDone));
    AddShortcut('d', B_COMMAND_KEY | B_SHIFT_KEY, new BMessage(kMarkNotDone));
    AddShortcut(B_TAB, B_COMMAND_KEY, new BMessage(kNextTab));
    AddShortcut(B_PAGE_DOWN, B_COMMAND_KEY, new BMessage(kNextTab));
    AddShortcut(B_TAB, B_COMMAND_KEY | B_SHIFT_KEY, new BMessage(kPreviousTab));
    AddShortcut(B_PAGE_UP, B_COMMAND_KEY, new BMessage(kPreviousTab));
    // Posted rather than called, so that the scan and the watching begin from the window's message
    // loop and not inside the constructor.
    PostMessage(kStart);
}

BrowserWindow::~BrowserWindow()
{
    // Stopped before anything they hand to goes.
    if (fSyncsHere)
        fSync->RemoveListener(this);
    fScanner.Cancel();
    // fMonitor reports to fReader and fSettingsMonitor to fSettingsMessenger, so both monitors are
    // dropped here while their receivers still exist.
    fMonitor.reset();
    fSettingsMonitor.reset();
}

// Places the views from top to bottom: the search row, the tabs, the status line. At a unit of 15
// the row runs from 8 to 31, the tabs start at 37 and the status line takes 36 pixels at the
// bottom. The sizes are worked out once for the default frame; later resizing, including that by
// ApplyLayout, relies on the follow flags.
void BrowserWindow::BuildViews()
{
    const float unit = font_unit();
    const BRect bounds = Bounds();
    BView* background = new BView(bounds, "background", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    AddChild(background);

    const float rowTop = 8;
    const float rowBottom = rowTop + unit + 8;
    // The search field takes 24 units, but never reaches past the window's right margin. At a unit
    // of 15 it ends at 368 and the category menu starts one unit further, at 383.
    const float searchRight = std::min(bounds.right - 8, 8 + 24 * unit);
    fSearch = new BTextControl(
        BRect(8, rowTop, searchRight, rowBottom), "search", "Search:", "", nullptr, B_FOLLOW_LEFT | B_FOLLOW_TOP);
    fSearch->SetModificationMessage(new BMessage(kSearchChanged));
    fSearch->SetDownMessage(new BMessage(kSearchDown));
    background->AddChild(fSearch);

    fCategoryMenu = new BPopUpMenu("All Categories");
    // Each category item says what it stands for by one field: "all", "none", or "category" with a
    // name. The kCategoryChosen handler reads these fields, and RefreshCategories reads them again
    // from the marked item.
    BMessage* all = new BMessage(kCategoryChosen);
    all->AddBool("all", true);
    BMenuItem* allItem = new BMenuItem("All Categories", all);
    // This item must stay the first: RefreshCategories removes everything from index 1 on and
    // marks index 0 when no category is chosen.
    fCategoryMenu->AddItem(allItem);
    allItem->SetMarked(true);
    const float categoryLeft = searchRight + unit;
    fCategoryField = new BMenuField(BRect(categoryLeft, rowTop, categoryLeft + 18 * unit, rowBottom), "category",
        "Category:", fCategoryMenu, B_FOLLOW_LEFT | B_FOLLOW_TOP);
    fCategoryField->SetDivider(std::ceil(be_plain_font->StringWidth("Category:")) + 6);
    background->AddChild(fCategoryField);

    const float syncWidth = label_width("Sync");
    fSyncButton = new BButton(BRect(bounds.right - 8 - syncWidth, rowTop - 2, bounds.right - 8, rowBottom + 2), "sync",
        "Sync", new BMessage(kSyncNow), B_FOLLOW_RIGHT | B_FOLLOW_TOP);
    background->AddChild(fSyncButton);

    const float statusHeight = 2 * unit + 6;
    BRect tabFrame(4, rowBottom + 6, bounds.right - 4, bounds.bottom - statusHeight - 6);
    fTabView = new BTabView(tabFrame, "tabs", B_WIDTH_AS_USUAL, B_FOLLOW_ALL_SIDES);
    fTabView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    // The pages get the tab view's inside less a small border and the height of the tabs, so that
    // their lower edge is not pushed out of view.
    BRect content = fTabView->Bounds();
    content.InsetBy(2, 2);
    content.bottom -= fTabView->TabHeight();
    BTab* tab = new BTab();
    // Added first and so at index 0, as kTaskTab says; the appointments follow at index 1.
    fTabView->AddTab(BuildTaskPage(content), tab);
    tab->SetLabel("Tasks");
    tab = new BTab();
    fTabView->AddTab(BuildAppointmentPage(content), tab);
    tab->SetLabel("Appointments");
    background->AddChild(fTabView);

    fStatus = new BStringView(BRect(8, bounds.bottom - statusHeight - 2, bounds.right - 8, bounds.bottom - 2), "status",
        "Reading entries\xE2\x80\xA6", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
    // Two lines, for the counts and what the last sync said; longer ends in "…", whole in a tool tip.
    fStatus->SetWrapping(true);
    fStatus->SetEliding(true);
    background->AddChild(fStatus);
}

BView* BrowserWindow::BuildTaskPage(BRect frame)
{
    const float unit = font_unit();
    BView* page = new BView(frame, "tasks_page", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    page->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    const BRect bounds = page->Bounds();

    float left = 6;
    const float top = 6;
    const float bottom = top + unit + 10;
    // Puts a button at the current left edge and then moves that edge on, so the order of the
    // calls is the order on screen. A button 81 wide at 6 leaves the next one starting at 6 + 81 +
    // 6 = 93.
    auto addButton = [&](const char* name, const char* label, BMessage* message) {
        BButton* button = new BButton(BRect(left, top, left + label_width(label), bottom), name, label, message);
        page->AddChild(button);
        left += label_width(label) + 6;
        return button;
    };
    addButton("new_task", "New Task", new BMessage(kNewTask));
    fMarkDoneButton = addButton("mark_done", "Mark Done", new BMessage(kMarkDone));
    fMarkDoneButton->SetToolTip("Mark the selected tasks done (Ctrl+D)");
    fMarkNotDoneButton = addButton("mark_not_done", "Mark Not Done", new BMessage(kMarkNotDone));
    fMarkNotDoneButton->SetToolTip("Mark the selected tasks not done (Ctrl+Shift+D)");
    // The trash buttons of both pages send the same code; "kind" tells the handler which list's
    // selection is meant.
    BMessage* trash = new BMessage(kTrash);
    trash->AddInt32("kind", ENTRY_TASK);
    fTaskTrashButton = addButton("trash_tasks", "Move to Trash", trash);

    BPopUpMenu* filters = new BPopUpMenu("Filter");
    // Every item carries its filter's number, so the handler does not depend on an item's place in
    // the menu. The loop needs the enum's values to run without gaps from TASKS_ALL to TASKS_DONE.
    for (int32 filter = TASKS_ALL; filter <= TASKS_DONE; filter++) {
        BMessage* message = new BMessage(kFilterChosen);
        message->AddInt32("kind", ENTRY_TASK);
        message->AddInt32("filter", filter);
        filters->AddItem(new BMenuItem(EntryFilter::TaskFilterName(static_cast<task_filter>(filter)), message));
    }
    filters->ItemAt(0)->SetMarked(true);
    // After the buttons, where it stays whatever the window's width: the right end is left free.
    const float filterLeft = left + unit;
    BMenuField* filterField = new BMenuField(BRect(filterLeft, top, filterLeft + 12 * unit, bottom), "task_filter",
        "Show:", filters, B_FOLLOW_LEFT | B_FOLLOW_TOP);
    filterField->SetDivider(std::ceil(be_plain_font->StringWidth("Show:")) + 6);
    page->AddChild(filterField);

    fTaskList = new BColumnListView(
        BRect(6, bottom + 8, bounds.right - 6, bounds.bottom - 6), "task_list", B_MULTIPLE_SELECTION_LIST);
    fTaskList->SetAccessibleName("Tasks");
    fTaskList->SetColumnsFollowWidth(true);
    for (int32 column = 0; column < EntryColumns::TASK_COLUMNS; column++) {
        const char* title = EntryColumns::TaskTitle(column);
        // Only the deadline holds a time. Its measured width is passed a second time as the
        // column's last argument, while the others pass 0 there and take their width in font
        // units: 4 units at 15 pixels make 60.
        const bool time = column == EntryColumns::TASK_DEADLINE;
        const float width = time ? time_column_width(title) : EntryColumns::TaskWidth(column) * unit;
        fTaskList->AddColumn(title, width,
            column == EntryColumns::TASK_PRIORITY || column == EntryColumns::TASK_STATUS ? B_ALIGN_RIGHT : B_ALIGN_LEFT,
            time ? width : 0);
    }
    BMessage* open = new BMessage(kOpen);
    fTaskList->SetInvocationMessage(open);
    BMessage* selection = new BMessage(kSelectionChanged);
    selection->AddInt32("kind", ENTRY_TASK);
    fTaskList->SetSelectionMessage(selection);
    fTaskList->SetEmptyText("Reading entries\xE2\x80\xA6");
    page->AddChild(fTaskList);
    return page;
}

// Builds the second page on the same plan as BuildTaskPage, without the buttons for marking. Here
// two columns hold times, the start and the end, and both are measured by time_column_width.
BView* BrowserWindow::BuildAppointmentPage(BRect frame)
{
    const float unit = font_unit();
    BView* page = new BView(frame, "appointments_page", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
    page->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    const BRect bounds = page->Bounds();

    const float top = 6;
    const float bottom = top + unit + 10;
    float left = 6;
    BButton* newButton = new BButton(BRect(left, top, left + label_width("New Appointment"), bottom), "new_appointment",
        "New Appointment", new BMessage(kNewAppointment));
    page->AddChild(newButton);
    left += label_width("New Appointment") + 6;
    BMessage* trash = new BMessage(kTrash);
    trash->AddInt32("kind", ENTRY_APPOINTMENT);
    fAppointmentTrashButton = new BButton(
        BRect(left, top, left + label_width("Move to Trash"), bottom), "trash_appointments", "Move to Trash", trash);
    page->AddChild(fAppointmentTrashButton);

    BPopUpMenu* filters = new BPopUpMenu("Filter");
    // The first item is APPOINTMENTS_UPCOMING, not the one for all, so that is the filter marked
    // when the menu is built.
    for (int32 filter = APPOINTMENTS_UPCOMING; filter <= APPOINTMENTS_ALL; filter++) {
        BMessage* message = new BMessage(kFilterChosen);
        message->AddInt32("kind", ENTRY_APPOINTMENT);
        message->AddInt32("filter", filter);
        filters->AddItem(
            new BMenuItem(EntryFilter::AppointmentFilterName(static_cast<appointment_filter>(filter)), message));
    }
    filters->ItemAt(0)->SetMarked(true);
    // Unlike on the task page, left still stands at the trash button here, so its width and gap
    // are added by hand. The menu ends up the same one unit and 6 pixels after the last button.
    const float filterLeft = left + label_width("Move to Trash") + 6 + unit;
    BMenuField* filterField = new BMenuField(BRect(filterLeft, top, filterLeft + 12 * unit, bottom),
        "appointment_filter", "Show:", filters, B_FOLLOW_LEFT | B_FOLLOW_TOP);
    filterField->SetDivider(std::ceil(be_plain_font->StringWidth("Show:")) + 6);
    page->AddChild(filterField);

    fAppointmentList = new BColumnListView(
        BRect(6, bottom + 8, bounds.right - 6, bounds.bottom - 6), "appointment_list", B_MULTIPLE_SELECTION_LIST);
    fAppointmentList->SetAccessibleName("Appointments");
    fAppointmentList->SetColumnsFollowWidth(true);
    for (int32 column = 0; column < EntryColumns::APPOINTMENT_COLUMNS; column++) {
        const char* title = EntryColumns::AppointmentTitle(column);
        const bool time = column == EntryColumns::APPOINTMENT_START || column == EntryColumns::APPOINTMENT_END;
        const float width = time ? time_column_width(title) : EntryColumns::AppointmentWidth(column) * unit;
        fAppointmentList->AddColumn(title, width, B_ALIGN_LEFT, time ? width : 0);
    }
    fAppointmentList->SetInvocationMessage(new BMessage(kOpen));
    BMessage* selection = new BMessage(kSelectionChanged);
    selection->AddInt32("kind", ENTRY_APPOINTMENT);
    fAppointmentList->SetSelectionMessage(selection);
    fAppointmentList->SetEmptyText("Reading entries\xE2\x80\xA6");
    page->AddChild(fAppointmentList);
    return page;
}

// Puts the stored layout onto the finished views, falling back to defaults for each part that is
// missing or does not fit. It is the counterpart of CurrentLayout.
void BrowserWindow::ApplyLayout()
{
    // An invalid frame means that none was stored, and the window keeps the one it was created
    // with.
    if (fLayout.frame.IsValid()) {
        MoveTo(fLayout.frame.left, fLayout.frame.top);
        ResizeTo(fLayout.frame.Width(), fLayout.frame.Height());
    }
    auto apply = [](BColumnListView* list, const BrowserSettings::List& stored, int32 defaultSort,
                     std::initializer_list<int32> timeColumns) {
        // Widths are matched to columns by position alone, so they are used only if there is
        // exactly one for each column. Six stored widths for a list of seven columns are all
        // passed over, and the columns keep their own.
        if (static_cast<int32>(stored.widths.size()) == list->CountColumns()) {
            for (int32 column = 0; column < list->CountColumns(); column++) {
                float width = stored.widths[static_cast<size_t>(column)];
                // A time column kept narrower than its times (by a version that cut them) shows them whole.
                for (int32 time : timeColumns) {
                    // The larger of the two wins: a stored 100 for a column whose times need 154
                    // becomes 154, while a stored 200 stays.
                    if (time == column)
                        width = std::max(width, time_column_width(list->ColumnTitle(column).String()));
                }
                list->SetColumnWidth(column, width);
            }
        }
        // A sort column of -1, or one past the last column, gives way to the list's default.
        const int32 sort
            = stored.sortColumn >= 0 && stored.sortColumn < list->CountColumns() ? stored.sortColumn : defaultSort;
        // The stored direction counts only when a column number was stored with it; with -1 the
        // list starts ascending.
        list->SetSortColumn(sort, stored.sortColumn >= 0 ? stored.sortAscending : true);
    };
    apply(fTaskList, fLayout.tasks, EntryColumns::TASK_DEADLINE, { EntryColumns::TASK_DEADLINE });
    apply(fAppointmentList, fLayout.appointments, EntryColumns::APPOINTMENT_START,
        { EntryColumns::APPOINTMENT_START, EntryColumns::APPOINTMENT_END });
    // Any number other than that of the appointments selects the tasks, so an unknown stored index
    // cannot ask for a tab that is not there.
    fTabView->Select(fLayout.selectedTab == kAppointmentTab ? kAppointmentTab : kTaskTab);
    UpdateActions();
}

void BrowserWindow::UpdateActions()
{
    // Asked of the lists themselves: a row removed from under the selection changes it without a word.
    const bool tasks = !fTaskList->SelectedKeys().empty();
    const bool appointments = !fAppointmentList->SelectedKeys().empty();
    // The buttons are touched only when a selection appears or disappears, not when it merely
    // grows. Until fActionsShown is set the two remembered flags say nothing about the buttons, so
    // the first call does not rely on them.
    if (fActionsShown && tasks == fTasksSelected && appointments == fAppointmentsSelected)
        return;
    fActionsShown = true;
    fTasksSelected = tasks;
    fAppointmentsSelected = appointments;
    fMarkDoneButton->SetEnabled(tasks);
    fMarkNotDoneButton->SetEnabled(tasks);
    fTaskTrashButton->SetEnabled(tasks);
    fAppointmentTrashButton->SetEnabled(appointments);
}

// Reads back from the views what ApplyLayout sets, for the keeper to store when the window closes.
BrowserSettings BrowserWindow::CurrentLayout() const
{
    BrowserSettings layout;
    layout.frame = Frame();
    layout.selectedTab = fTabView->Selection();
    auto read = [](BColumnListView* list, BrowserSettings::List* into) {
        // One width for each column, in the order of the columns: that is the count ApplyLayout
        // checks before it uses them.
        for (int32 column = 0; column < list->CountColumns(); column++)
            into->widths.push_back(list->ColumnWidth(column));
        into->sortColumn = list->SortColumn();
        into->sortAscending = list->IsSortAscending();
    };
    read(fTaskList, &layout.tasks);
    read(fAppointmentList, &layout.appointments);
    return layout;
}

// Hands over the layout while the views it is read from still exist, then tells the application
// that the window is closing. It never refuses to close. The keeper may be empty, and then nothing
// is stored.
bool BrowserWindow::QuitRequested()
{
    if (fKeeper)
        fKeeper(CurrentLayout());
    BMessage closed(MSG_ENTRY_WINDOW_CLOSED);
    Request(&closed);
    return true;
}

// Watches the folder around the settings file rather than the file, so that a file made or
// replaced later is noticed too. For "/a/b/sync.conf" that is "/a/b". It returns true at once if
// the watching is already on, so Start may call it again.
bool BrowserWindow::WatchSyncSettings()
{
    if (fSettingsMonitor != nullptr)
        return true;
    const std::string path = SyncSettings::DefaultPath().Std();
    const size_t slash = path.rfind('/');
    // A path without a folder, or with its file directly under the root, is not watched.
    if (slash == std::string::npos || slash == 0)
        return false;
    if (fSettingsMessenger == nullptr)
        fSettingsMessenger = std::make_unique<BNodeMonitorMessenger>(this);
    auto monitor = std::make_unique<BNodeMonitor>(fSettingsMessenger.get());
    if (monitor->InitCheck() != B_OK
        || monitor->StartWatching(path.substr(0, slash).c_str(), B_WATCH_DIRECTORY) != B_OK)
        return false;
    // Kept only once the watching has begun. After a failure the field stays empty, and a later
    // call tries again with the same messenger.
    fSettingsMonitor = std::move(monitor);
    return true;
}

// Puts into the status line what the settings file allows, taking the first obstacle found: no
// file, an unusable file, another folder, turned off, no server or user. It uses fSync without a
// check, so it may be called only where fSyncsHere holds; its callers are the Sync button past
// that test and the monitor that is started under it.
void BrowserWindow::TakeSyncSettings()
{
    // A sync under way says more than the file; its outcome comes soon.
    if (fSyncing)
        return;
    const BString path = SyncSettings::DefaultPath();
    SyncSettings settings;
    std::string problem;
    const status_t status = SyncSettings::Load(path.String(), &settings, &problem);
    std::string text;
    if (status == B_ENTRY_NOT_FOUND) {
        std::string shown = path.Std();
        const char* home = getenv("HOME");
        // Shortens the path only where the home folder ends at a slash. With a home of "/home/a",
        // "/home/a/x" becomes "~/x", while "/home/ab/x" stays as it is.
        if (home != nullptr && *home != '\0' && shown.rfind(std::string(home) + "/", 0) == 0)
            shown = "~" + shown.substr(strlen(home));
        text = "Sync is not set up: put your account into " + shown + ".";
    } else if (status != B_OK) {
        text = "Sync settings cannot be used: " + problem + ".";
    } else if (!(problem = settings.FolderProblem(fSync->Folder())).empty()) {
        // The condition above has put the folder's problem into the variable; an empty text means
        // that the folder fits and the next check follows.
        text = "Sync is not for this folder: " + problem + ".";
    } else if (!settings.enabled) {
        text = "Sync is turned off (enabled = no).";
    } else if (settings.url.empty() || settings.user.empty()) {
        text = "Sync is not set up: the settings give no server or no user.";
    } else {
        // The user alone: a url may hold what should not be shown.
        text = "Sync is set up for " + settings.user + ".";
    }
    fSyncText = BString(text);
    UpdateStatus();
}

// Begins reading the folder, or begins anew: NewEntry calls it again when the folder was missing
// before. The old scan and monitor are therefore ended before the model is told that a scan
// begins.
void BrowserWindow::Start()
{
    fScanner.Cancel();
    fMonitor.reset();
    fModel.BeginScan();
    // What the instance's syncs say from now on, and what the last one said.
    if (fSyncsHere) {
        fSync->AddListener(this);
        WatchSyncSettings();
    }
    // Watching starts before the scan, so that nothing made meanwhile is missed.
    fMonitor = std::make_unique<BNodeMonitor>(fReader.get());
    if (fMonitor->InitCheck() == B_OK)
        fMonitor->StartWatching(fFolder.String(), EntryCatalog::WatchFlags());
    // If the scan cannot be started, the model's Rescan takes its place and its result is shown
    // right here, without the way through the pending batches.
    if (fScanner.Start(fFolder.String(), this) != B_OK) {
        EntryListModel::Update update;
        fModel.Rescan(&update);
        ShowUpdate(update);
        return;
    }
    UpdateStatus();
}

// Called by the scanner with some of the rows. It touches neither the model nor the views, only
// the queue behind the lock, and leaves the rest to TakeScanResults in the window's thread.
void BrowserWindow::EntriesScanned(std::vector<EntryRow>&& batch)
{
    {
        std::lock_guard lock(fPendingLock);
        fPendingBatches.push_back(std::move(batch));
    }
    // Posted after the batch is queued, so that whoever handles the message finds it there.
    PostMessage(kScanArrived);
}

// The summary waits beside the batches under the same lock, and its presence is what tells
// TakeScanResults that the scan is over.
void BrowserWindow::ScanFinished(const ScanSummary& summary)
{
    {
        std::lock_guard lock(fPendingLock);
        fPendingSummary = summary;
    }
    PostMessage(kScanArrived);
}

// Takes everything queued so far, not one batch a message. If three batches arrive before the
// first message is handled, that message takes all three and the next two find nothing, which does
// no harm.
void BrowserWindow::TakeScanResults()
{
    std::vector<std::vector<EntryRow>> batches;
    std::optional<ScanSummary> summary;
    {
        std::lock_guard lock(fPendingLock);
        // Swapping empties the queue in a moment, so the scanner is not kept waiting at the lock
        // while the model takes in the rows.
        batches.swap(fPendingBatches);
        summary.swap(fPendingSummary);
    }
    for (std::vector<EntryRow>& batch : batches)
        fModel.AddScanned(std::move(batch));
    // The summary comes after the batches, so that FinishScan sees all rows taken with it. Only
    // now do the scanned rows go to the lists; until then they are gathered in the model.
    if (summary) {
        EntryListModel::Update update;
        fModel.FinishScan(*summary, &update);
        ShowUpdate(update);
    }
}

BColumnListView* BrowserWindow::ListFor(entry_kind kind) const
{
    return kind == ENTRY_TASK ? fTaskList : fAppointmentList;
}

entry_kind BrowserWindow::ShownKind() const
{
    return fTabView->Selection() == kAppointmentTab ? ENTRY_APPOINTMENT : ENTRY_TASK;
}

void BrowserWindow::TakeChanges()
{
    // One event at a time, as it happened, so that a row changed and then renamed keeps its key (and its
    // selection); the lists get the outcome of them all at the end.
    EntryListModel::Update update;
    // The reading is passed only for an event whose file was read; the others give the model a
    // null pointer and nothing but the event itself.
    for (ChangeReader::Event& event : fReader->Take())
        fModel.Apply(event.event, event.read ? &event.reading : nullptr, &update);
    // With the days worked out again. (The instance's syncs watch the folder themselves.)
    if (!update.Empty())
        fReader->SetFilters(fModel.TaskFilter(), fModel.AppointmentFilter());
    // The rows changed in place are shown already; they go again with the rest, which makes them agree
    // with the catalog whatever the lists were given meanwhile.
    ShowUpdate(update);
}

// The common end of a change to the search, the category or a filter, called after the model has
// taken it.
void BrowserWindow::FiltersChanged(EntryListModel::Update& update)
{
    // The previews are chosen by the filters the lists are given rows by, from here on.
    fReader->SetFilters(fModel.TaskFilter(), fModel.AppointmentFilter());
    // Even when no row comes or goes the status is asked for again, since its texts come from the
    // model whose filter was just set.
    if (update.Empty())
        UpdateStatus();
    else
        ShowUpdate(update);
}

// Gives the model's changes to the two lists and then brings the category menu and the status into
// line. The rows are moved out of the update, so the caller must not use it afterwards.
void BrowserWindow::ShowUpdate(EntryListModel::Update& update)
{
    if (update.Empty())
        return;
    // Each call is a trip to the display thread: only those with something to do.
    for (int kind = 0; kind < 2; kind++) {
        EntryListModel::ListUpdate& shown = update.lists[kind];
        BColumnListView* list = kind == EntryListModel::TASKS ? fTaskList : fAppointmentList;
        // A whole new set of rows goes in before the single changes, which would be lost if it
        // replaced them afterwards.
        if (shown.whole)
            list->SetRows(std::move(*shown.whole));
        std::vector<uint64> removed;
        std::vector<BColumnRow> added;
        // A key that comes with a row is added or shown anew; a key without one is removed. They
        // are collected first, so that a list gets at most one call for each sort of change.
        for (auto& [key, row] : shown.changes) {
            if (row)
                added.push_back(std::move(*row));
            else
                removed.push_back(key);
        }
        if (!removed.empty())
            list->RemoveRows(removed);
        if (!added.empty())
            list->AddRows(std::move(added));
    }
    RefreshCategories();
    UpdateStatus();
}

// Rebuilds the category menu when the categories in use have changed, and carries the user's
// choice over to the new items.
void BrowserWindow::RefreshCategories()
{
    std::set<std::string> present;
    bool uncategorised = false;
    fModel.Categories(&present, &uncategorised);
    if (present == fCategoriesShown && uncategorised == fShowsNoCategory)
        return;
    // Remembered before the chosen category is added below. If the last entry of a chosen "Work"
    // goes and "Home" is left, the menu shows both but only "Home" is kept here, so the next call
    // with "Home" alone sees no change and returns early.
    fCategoriesShown = present;
    fShowsNoCategory = uncategorised;

    // The chosen category stays in the menu while it is chosen, even when no entry has it any more.
    BMenuItem* marked = fCategoryMenu->FindMarked();
    // This message belongs to the marked item, which is deleted further down; what it says is
    // copied into variables before that.
    BMessage* markedMessage = marked != nullptr ? marked->Message() : nullptr;
    // Starts as true so that a menu with nothing marked ends up on "All Categories".
    bool markedAll = true;
    bool markedNone = false;
    BString markedName;
    if (markedMessage != nullptr) {
        markedMessage->FindBool("all", &markedAll);
        markedMessage->FindBool("none", &markedNone);
        markedMessage->FindString("category", &markedName);
    }
    if (!markedAll && !markedNone && !markedName.IsEmpty())
        present.insert(markedName.Std());
    if (markedNone)
        uncategorised = true;

    // Keeps the first item and deletes the rest: of five items, the four from index 1 on, the
    // separator among them.
    fCategoryMenu->RemoveItems(1, fCategoryMenu->CountItems() - 1, true);
    if (!present.empty() || uncategorised)
        fCategoryMenu->AddSeparatorItem();
    // The set yields the names in byte order, so capitals come before small letters.
    for (const std::string& name : present) {
        BMessage* message = new BMessage(kCategoryChosen);
        // The message carries the name exactly as the entries have it, because the model compares
        // with it. Only the label is turned into valid UTF-8 for display.
        message->AddString("category", name.c_str());
        const BString label = TextFold::ValidUtf8(BString(name));
        BMenuItem* item = new BMenuItem(label.String(), message);
        fCategoryMenu->AddItem(item);
        // Marking sends no message, so the rebuilt menu shows the old choice without setting the
        // model's filter a second time.
        if (!markedAll && !markedNone && markedName == BString(name))
            item->SetMarked(true);
    }
    if (uncategorised) {
        BMessage* message = new BMessage(kCategoryChosen);
        message->AddBool("none", true);
        BMenuItem* item = new BMenuItem("No Category", message);
        fCategoryMenu->AddItem(item);
        if (markedNone)
            item->SetMarked(true);
    }
    if (markedAll)
        fCategoryMenu->ItemAt(0)->SetMarked(true);
}

// Joins the model's line and the last word about syncing into one text. The texts shown are
// remembered, so this can be called after anything that might have changed them.
void BrowserWindow::UpdateStatus()
{
    const EntryListModel::Status shown = fModel.StatusText();
    BString status = shown.line;
    const BString& emptyTasks = shown.emptyTasks;
    const BString& emptyAppointments = shown.emptyAppointments;
    if (!fSyncText.IsEmpty())
        status = status + BString(" ") + fSyncText;
    if (status != fStatusShown) {
        fStatus->SetText(status.String());
        fStatusShown = status;
    }
    // Each of these is a trip to the display thread: only when they change.
    if (emptyTasks != fEmptyTasksShown) {
        fTaskList->SetEmptyText(emptyTasks.String());
        fEmptyTasksShown = emptyTasks;
    }
    if (emptyAppointments != fEmptyAppointmentsShown) {
        fAppointmentList->SetEmptyText(emptyAppointments.String());
        fEmptyAppointmentsShown = emptyAppointments;
    }
    // Checked here as well, because the rows just removed from a list may have been the selected
    // ones.
    UpdateActions();
}

// Turns the list's selected keys into the model's rows, leaving out keys the model no longer
// knows. The pointers belong to the model, so MarkDone and MoveToTrash copy what they need before
// they do anything else.
std::vector<const EntryRow*> BrowserWindow::SelectedRows(entry_kind kind) const
{
    std::vector<const EntryRow*> rows;
    for (uint64 key : ListFor(kind)->SelectedKeys()) {
        const EntryRow* row = fModel.RowFor(key);
        if (row != nullptr && row->kind == kind)
            rows.push_back(row);
    }
    return rows;
}

// The list sends one "key" for each row invoked. The message holds keys as signed numbers, and the
// cast gives back the same unsigned key. Rows that are gone or have no usable path are skipped,
// and the others still open.
void BrowserWindow::OpenSelected(const BMessage* message)
{
    int64 key = 0;
    for (int32 i = 0; message->FindInt64("key", i, &key) == B_OK; i++) {
        const EntryRow* row = fModel.RowFor(static_cast<uint64>(key));
        entry_ref ref;
        if (row == nullptr || get_ref_for_path(row->path.String(), &ref) != B_OK)
            continue;
        // One reference a message: the application opens the first of each.
        BMessage refs(B_REFS_RECEIVED);
        refs.AddRef("refs", &ref);
        refs.AddBool(kOpenInFront, true);
        Request(&refs);
    }
}

// Makes sure of the folder and then asks the application for a new entry in it; the window writes
// no entry itself. For a task under "/x" the request names "/x/Tasks/".
void BrowserWindow::NewEntry(entry_kind kind)
{
    const BString folder = fFolder + BString(kind == ENTRY_TASK ? "/Tasks" : "/Appointments");
    status_t status = make_folder(fFolder);
    if (status == B_OK)
        status = make_folder(folder);
    if (status != B_OK) {
        ShowError((BString("Could not make the folder \xE2\x80\x9C") + folder + BString("\xE2\x80\x9D: ")
            + BString(strerror_status(status)))
                      .String());
        return;
    }
    BMessage request(kind == ENTRY_TASK ? MSG_NEW_TASK_IN : MSG_NEW_APPOINTMENT_IN);
    request.AddString("folder", (folder + BString("/")).String());
    Request(&request);
    // A folder that was missing is there now: watch and read it.
    if (fModel.FolderStatus() != B_OK)
        Start();
}

// Changes the selected task files one after another; a failure is shown and the next one is tried.
// The lists are not touched here: they learn of the saved files through the folder's monitor.
void BrowserWindow::MarkDone(bool done)
{
    // Copies of the paths, since the rows belong to the model and the work below should not depend
    // on them.
    std::vector<BString> paths;
    for (const EntryRow* row : SelectedRows(ENTRY_TASK))
        paths.push_back(row->path);
    for (const BString& path : paths) {
        entry_ref ref;
        if (get_ref_for_path(path.String(), &ref) != B_OK)
            continue;
        Task task(ref);
        // A record that could not read its file would make a new one on saving.
        if (task.IsNew()) {
            ShowError((BString("Could not open \xE2\x80\x9C") + path + BString("\xE2\x80\x9D.")).String());
            continue;
        }
        // "Mark Not Done" right after "Mark Done" gives back the percentage the task had.
        uint16 status = 0;
        if (done) {
            status = 100;
            // A task already at 100 is not remembered, so marking it done twice keeps the first
            // value: 40 becomes 100, the second time changes nothing, and "Mark Not Done" still
            // gives back 40.
            if (task.GetStatus() < 100)
                fStatusBeforeDone[path.Std()] = task.GetStatus();
        } else if (auto before = fStatusBeforeDone.find(path.Std()); before != fStatusBeforeDone.end()) {
            // The remembered value serves once. After 40 has been given back, another "Mark Not
            // Done" finds nothing remembered and sets 0.
            status = before->second;
            fStatusBeforeDone.erase(before);
        }
        task.SetStatus(status);
        // A task whose status was already the wanted one is not written, which leaves its file
        // untouched.
        if (task.IsModified() && !task.Save()) {
            ShowError((BString("Could not change \xE2\x80\x9C") + path + BString("\xE2\x80\x9D: ")
                + BString(strerror_status(task.GetLastError())))
                          .String());
        }
    }
}

// Asks before anything is moved; the moving itself is done by TrashAnswered when the answer
// arrives. An empty selection asks nothing.
void BrowserWindow::MoveToTrash(entry_kind kind)
{
    std::vector<std::pair<BString, BString>> doomed; // path, name
    for (const EntryRow* row : SelectedRows(kind))
        doomed.emplace_back(row->path, entry_name(*row));
    if (doomed.empty())
        return;
    const BString question = doomed.size() == 1
        ? BString("Move \xE2\x80\x9C") + doomed.front().second + BString("\xE2\x80\x9D to the Trash?")
        : BString("Move " + std::to_string(doomed.size()) + " entries to the Trash?");
    // The order of the buttons matters: "Cancel" is 0 and "Move to Trash" is 1, the number
    // TrashAnswered looks for. Escape is tied to 0 below.
    BAlert* alert = new BAlert(
        "Move to Trash", question.String(), "Cancel", "Move to Trash", nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    alert->SetShortcut(0, B_ESCAPE);
    // Asked without waiting, so that the list stays live meanwhile; the paths are those asked about.
    BMessage* answer = new BMessage(kTrashAnswered);
    for (const auto& [path, name] : doomed) {
        // Path and name are added in pairs, so the same index finds both again in the answer.
        answer->AddString("path", path.String());
        answer->AddString("name", name.String());
    }
    alert->Go(new BInvoker(answer, this));
}

void BrowserWindow::TrashAnswered(const BMessage* message)
{
    int32 which = 0;
    // Only button 1 goes on; an answer without a button number counts as a refusal.
    if (message->FindInt32("which", &which) != B_OK || which != 1)
        return;
    BString path;
    BString name;
    for (int32 i = 0; message->FindString("path", i, &path) == B_OK; i++) {
        message->FindString("name", i, &name);
        const status_t status = move_to_trash(path.String());
        // An entry that has gone since the question was asked is where the user wanted it, so this
        // is not reported. Other failures are shown by name, and the loop goes on.
        if (status != B_OK && status != B_ENTRY_NOT_FOUND) {
            ShowError((BString("Could not move \xE2\x80\x9C") + name + BString("\xE2\x80\x9D to the Trash: ")
                + BString(strerror_status(status)))
                          .String());
        }
    }
}

// Posts to fRequestTarget if one is set, otherwise to the application. PostMessage copies the
// message, so callers may pass one from their stack.
void BrowserWindow::Request(BMessage* message)
{
    BLooper* target = fRequestTarget != nullptr ? fRequestTarget : be_app;
    if (target != nullptr)
        target->PostMessage(message);
}

// Without an invoker the alert waits for its answer, so the errors of a loop appear one after the
// other, and the window handles no messages meanwhile.
void BrowserWindow::ShowError(const char* text)
{
    BAlert* alert = new BAlert("Wendlow", text, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
    alert->Go();
}

// Everything the window does passes through here: its controls and shortcuts, the scan, the reader
// of changes and the sync. Codes it does not know go on to BWindow.
void BrowserWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case kStart:
        Start();
        break;
    case kScanArrived:
        TakeScanResults();
        break;
    case MSG_ENTRY_CHANGES_READ:
        TakeChanges();
        break;
    case kSyncNow:
        if (!fSyncsHere) {
            // The instance syncs its entries folder alone, not every folder a browser shows.
            fSyncText = fSync == nullptr ? BString("Sync is not available here.")
                                         : BString("Only the entries folder \xE2\x80\x9C") + BString(fSync->Folder())
                    + BString("\xE2\x80\x9D syncs.");
            UpdateStatus();
            break;
        }
        if (!fSyncing && SyncSettings::Exists() == B_ENTRY_NOT_FOUND) {
            // No account yet: the form sets one up; the status line says so meanwhile.
            TakeSyncSettings();
            // The flag is shared with the form it is handed to, so that a second press does not
            // open another form while one is open.
            if (!*fSetUpOpen) {
                SyncSetupWindow* form = new SyncSetupWindow(fSync->Folder(), fSync->Program(), fSetUpOpen);
                form->Show();
            }
            break;
        }
        if (!fSyncing) {
            // Set at the press rather than at the first progress message, so the button is off at
            // once and a change to the settings file does not replace the text meanwhile.
            fSyncing = true;
            fSyncText = "Syncing\xE2\x80\xA6";
            fSyncButton->SetEnabled(false);
            UpdateStatus();
        }
        fSync->SyncNow();
        break;
    case B_NODE_MONITOR: {
        node_monitor_event event;
        if (BNodeMonitorMessenger::GetEvent(message, &event) != B_OK)
            break;
        const std::string path = SyncSettings::DefaultPath().Std();
        // The whole folder is watched, so events for other files must be passed over. What counts
        // is the settings file itself, the same file moved away to another name, or a notice that
        // events were lost, after which the file may have changed unseen.
        if (event.opcode == B_RESCAN_NEEDED || event.ref.Path().Std() == path
            || (event.opcode == B_ENTRY_MOVED && event.fromRef.Path().Std() == path))
            TakeSyncSettings();
        break;
    }
    case kSyncProgress:
    case kSyncFinished: {
        BString text;
        // A message without a text leaves the last one standing.
        if (message->FindString("text", &text) == B_OK)
            fSyncText = text;
        // Progress keeps the button off and the end of the sync turns it on again, also for a sync
        // that was not begun from this window.
        fSyncing = message->what == kSyncProgress;
        fSyncButton->SetEnabled(!fSyncing);
        UpdateStatus();
        break;
    }
    case kSearchChanged: {
        EntryListModel::Update update;
        fModel.SetSearch(fSearch->Text(), &update);
        FiltersChanged(update);
        break;
    }
    case kFocusSearch:
        fSearch->MakeFocus(true);
        break;
    case kSearchDown: {
        // Into the list shown, on its first row unless some are chosen already.
        BColumnListView* list = ListFor(ShownKind());
        BColumnRow first;
        // An empty list has no row 0; nothing is selected then, but the focus still moves to it.
        if (list->SelectedKeys().empty() && list->RowAt(0, &first)) {
            list->Select(first.Key());
            UpdateActions();
        }
        list->MakeFocus(true);
        break;
    }
    case kNextTab:
    case kPreviousTab: {
        const int32 count = fTabView->CountTabs();
        if (count > 0) {
            // Going back is done as count - 1 steps forward, which keeps the number from turning
            // negative: of three tabs, 0 leads to (0 + 2) % 3 = 2. With two tabs both directions
            // come to the same.
            const int32 step = message->what == kNextTab ? 1 : count - 1;
            fTabView->Select((fTabView->Selection() + step) % count);
        }
        break;
    }
    case kCategoryChosen: {
        bool all = false;
        bool none = false;
        BString category;
        message->FindBool("all", &all);
        message->FindBool("none", &none);
        message->FindString("category", &category);
        EntryListModel::Update update;
        fModel.SetCategory(all, none, category, &update);
        FiltersChanged(update);
        break;
    }
    case kFilterChosen: {
        int32 kind = 0;
        int32 filter = 0;
        if (message->FindInt32("kind", &kind) != B_OK || message->FindInt32("filter", &filter) != B_OK)
            break;
        EntryListModel::Update update;
        // The number must lie in its kind's range before it is cast to the enum. Anything else
        // leaves the filter as it is and the update empty, so that only the status is refreshed.
        if (kind == ENTRY_TASK && filter >= TASKS_ALL && filter <= TASKS_DONE)
            fModel.SetTaskFilter(static_cast<task_filter>(filter), &update);
        else if (kind == ENTRY_APPOINTMENT && filter >= APPOINTMENTS_UPCOMING && filter <= APPOINTMENTS_ALL)
            fModel.SetAppointmentFilter(static_cast<appointment_filter>(filter), &update);
        FiltersChanged(update);
        break;
    }
    case kOpen:
        OpenSelected(message);
        break;
    case kSelectionChanged:
        UpdateActions();
        break;
    case kNewTask:
        NewEntry(ENTRY_TASK);
        break;
    case kNewAppointment:
        NewEntry(ENTRY_APPOINTMENT);
        break;
    case kNewEntry:
        NewEntry(ShownKind());
        break;
    case kMarkDone:
    case kMarkNotDone:
        // The keys act on the tasks shown; the buttons are on the tasks' tab.
        if (ShownKind() == ENTRY_TASK)
            MarkDone(message->what == kMarkDone);
        break;
    case kTrash: {
        int32 kind = ENTRY_TASK;
        message->FindInt32("kind", &kind);
        // Anything but the appointments' kind, a missing field included, means the tasks.
        MoveToTrash(kind == ENTRY_APPOINTMENT ? ENTRY_APPOINTMENT : ENTRY_TASK);
        break;
    }
    // The Delete key names no list and takes the one shown, unlike the buttons, whose message says
    // which they belong to.
    case kTrashShown:
        MoveToTrash(ShownKind());
        break;
    case kTrashAnswered:
        TrashAnswered(message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}
