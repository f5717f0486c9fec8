/*
 * Drives a browser window over a temporary folder of task and appointment files and compares what
 * its lists, status text, files and messages hold with what a user should get. A case writes files
 * whose attributes carry the entry's fields, opens the window, then acts through simulated keys
 * and clicks or by changing the files directly. The window reacts in its own time, so results are
 * mostly waited for rather than read once. What it sends out goes to a looper that keeps it, and
 * its layout comes back through a callback when it closes. The cases at the end need no window:
 * they check how settings are stored and how times become column texts and sort values.
 */
#include "browser/BrowserWindow.h"
#include "browser/BrowserMessages.h"
#include "browser/BrowserSettings.h"
#include "browser/EntryColumns.h"
#include "editors/MessageCodes.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xattr.h"
#include "tests/support/windows/WindowReader.h"

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <interface/ColumnListView.h>
#include <interface/ColumnRow.h>
#include <interface/TabView.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>
#include <kernel/OS.h>
#include <kernel/testing/ClockSetting.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr time_t kDay = 86400;

// Stands in for the application: keeps what the browser asks of it.
class RequestLog : public BLooper {
public:
    // The base class runs a thread of its own, so messages arrive beside the test's thread and the
    // two meet only at fMessages.
    RequestLog()
        : BLooper("requests")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        std::lock_guard lock(fLock);
        // Kept as a copy, because a BLooper deletes the message once it has been dispatched.
        fMessages.push_back(*message);
    }

    // Hands back copies taken under the lock, so a case can go through them while more messages
    // arrive. They are in the order of arrival, which the case for Enter relies on when it
    // compares the opened paths. With no message of that kind the result is empty.
    std::vector<BMessage> Of(uint32 what)
    {
        std::lock_guard lock(fLock);
        std::vector<BMessage> found;
        for (const BMessage& message : fMessages) {
            if (message.what == what)
                found.push_back(message);
        }
        return found;
    }

private:
    std::mutex fLock;
    // Guarded by fLock on both sides: the looper's thread appends and the test's thread reads.
    std::vector<BMessage> fMessages;
};

// GoogleTest makes a new fixture for every case, so folder, log and window start afresh. The
// environment does not: it belongs to the process, which is why SetUp and TearDown change it and
// put it in order again.
class BrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both entry folders exist before a window opens. A case that needs one missing removes it
        // itself.
        mkdir((fFolder / "Tasks").c_str(), 0755);
        mkdir((fFolder / "Appointments").c_str(), 0755);
        // The trash goes into the case's folder, on the same file system as the entries, hidden as
        // ~/.local is.
        mkdir((fFolder / ".local").c_str(), 0700);
        // mkdir makes one level at a time, so .local has to be there first.
        mkdir((fFolder / ".local/share").c_str(), 0700);
        const char* old = getenv("XDG_DATA_HOME");
        // Copied at once, because setenv may invalidate what getenv returned. An empty optional
        // means the variable was not set, which differs from being set to an empty text.
        fOldDataHome = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_DATA_HOME", (fFolder / ".local/share").c_str(), 1);
        // No sync settings of the user's reach the window.
        setenv("XDG_CONFIG_HOME", (fFolder / ".config").c_str(), 1);
        fRequests = new RequestLog;
        // Running before any window exists, so that the first request already finds a looper that
        // takes it.
        fRequests->Run();
    }

    void TearDown() override
    {
        // Null when the case opened no window or has closed it itself. The window goes before the
        // log, since it still sends a message to the log while closing.
        if (fWindow != nullptr) {
            fTester.CloseWindow(fWindow);
            fTester.WaitForWindowClosed(fWindow);
        }
        fRequests->Lock();
        // A BLooper must be locked by the thread that calls Quit, and Quit deletes it. That is why
        // the log is made with new and has no delete here.
        fRequests->Quit();
        if (fOldDataHome)
            setenv("XDG_DATA_HOME", fOldDataHome->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // A null type is passed on as an empty text, which is how a case asks for a file without a
    // type. Names in attributes come without the "user." prefix that the cases use when they call
    // SetXattr themselves.
    std::string MakeFile(const std::string& relative, const char* type,
        const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        return WriteEntryFile(fFolder / relative, type != nullptr ? type : "", attributes);
    }

    // The status is the percentage done, with 100 for a finished task. A deadline of 0 means none,
    // so the first second of 1970 cannot be used as one. The description is made from the summary:
    // "Read a book" gets "about Read a book", which lets a search reach a text the summary does
    // not hold.
    std::string MakeTask(const std::string& name, const std::string& summary, int32 priority, int16 status,
        time_t deadline, const std::string& category)
    {
        return WriteTask(fFolder / "Tasks", name,
            { .summary = summary,
                .description = "about " + summary,
                .category = category,
                .priority = priority,
                .status = status,
                .deadline = deadline != 0 ? std::optional<int64_t>(deadline) : std::nullopt });
    }

    // The category is "Work" for every appointment made here, so a case about categories has to
    // count on it.
    std::string MakeAppointment(const std::string& name, const std::string& summary, time_t start, time_t end)
    {
        return WriteAppointment(
            fFolder / "Appointments", name, { .summary = summary, .category = "Work", .start = start, .end = end });
    }

    // A few tasks, one of them overdue, and an appointment to come and one past.
    void MakeUsualEntries()
    {
        // Taken once, so the distances between the entries are exact. By deadline the tasks come
        // as 1 (a day ago), 2 (in two days), 4 (in five days) and 3 (none, so last). Many cases
        // spell out this order, and several use the file names as paths, so a change here reaches
        // far.
        const time_t now = real_time_clock();
        MakeTask("1", "Pay the rent", 1, 0, now - kDay, "Home");
        MakeTask("2", "Write the report", 2, 50, now + 2 * kDay, "Work");
        // Done and without a deadline: the one task that the filter for done tasks should show.
        MakeTask("3", "Read a book", 3, 100, 0, "Home");
        // The empty category is on purpose; it is what "No Category" finds.
        MakeTask("4", "Fix the bike", 2, 10, now + 5 * kDay, "");
        MakeAppointment("10", "Dentist", now + kDay, now + kDay + 1800);
        MakeAppointment("11", "Old meeting", now - 3 * kDay, now - 3 * kDay + 3600);
    }

    void Open(const std::string& folder = {})
    {
        // An empty argument means the fixture's own folder. The window is not deleted by the case:
        // a BWindow frees itself when it closes, so fWindow only points to it.
        fWindow = new BrowserWindow(
            folder.empty() ? fFolder.Path().c_str() : folder.c_str(), nullptr, [this](const BrowserSettings& layout) {
                // The callback belongs to the window and may run on its thread, while the case
                // reads fKept on another; both take this lock.
                std::lock_guard lock(fLayoutLock);
                fKept = layout;
            });
        // Set before Show, which starts the window's thread, so no request can come up without a
        // target.
        fWindow->SetRequestTarget(fRequests);
        fWindow->Show();
        // ASSERT_ macros leave the function without a value, which is why Open returns void.
        ASSERT_NE(fTester.WaitForWindow(fWindow->Title()), nullptr);
        // Looked up anew for each window. The views belong to the window, so both pointers end
        // with it and must not be used after it has closed.
        fTasks = dynamic_cast<BColumnListView*>(fTester.FindView(fWindow, "task_list"));
        fAppointments = dynamic_cast<BColumnListView*>(fTester.FindView(fWindow, "appointment_list"));
        ASSERT_NE(fTasks, nullptr);
        ASSERT_NE(fAppointments, nullptr);
    }

    // The summaries a list shows, top to bottom.
    std::vector<std::string> Shown(BColumnListView* list, int32 column)
    {
        std::vector<std::string> texts;
        BColumnRow row;
        // RowAt returns false past the last row and so ends the loop; an empty list gives an empty
        // vector.
        for (int32 i = 0; list->RowAt(i, &row); i++)
            texts.push_back(row.FieldText(column));
        return texts;
    }

    std::vector<std::string> Tasks() { return Shown(fTasks, EntryColumns::TASK_SUMMARY); }

    // Compares the whole list, with its order and length, so one row too many or two rows swapped
    // keep it waiting. It returns true at the first match and does not look again, so a row that
    // turns up later needs a second look.
    bool WaitForTasks(const std::vector<std::string>& expected)
    {
        return fTester.WaitFor([&] { return Tasks() == expected; }, 5000000);
    }

    // Aims 30 to the right of the row's left edge and halfway down: a row from 20 to 40 is clicked
    // at 30. A row without a valid frame gives false and no click. Passing B_COMMAND_KEY adds the
    // row to the selection instead of replacing it.
    bool ClickRow(BColumnListView* list, int32 index, uint32 modifiers = 0)
    {
        const BRect row = list->RowFrame(index);
        return row.IsValid() && fTester.Click(list, BPoint(row.left + 30, (row.top + row.bottom) / 2), modifiers);
    }

    // Buttons follow the selection once the window has seen it.
    bool ClickWhenEnabled(const char* name)
    {
        BView* button = fTester.FindView(fWindow, name);
        // The three steps stop at the first that fails, so a name that is not found or a button
        // that stays disabled gives false without a click.
        return button != nullptr && fTester.WaitFor([&] { return fTester.IsShownEnabled(button); })
            && fTester.Click(button);
    }

    // Ctrl+F, then the search field has the focus once the window has handled it.
    bool FocusSearch()
    {
        BView* search = fTester.FindView(fWindow, "search");
        // The wait keeps the next keys from landing elsewhere. Typed too early they could reach a
        // list, where Enter and Delete act on the entries.
        return fTester.PressKey(fWindow, 'f', B_COMMAND_KEY)
            && fTester.WaitFor([&] { return fTester.HasFocus(search); });
    }

    // The browser has a "Move to Trash" button of its own: the alert is waited for before its button is
    // pressed, and then for it to be gone, since it keeps keys from other windows while it is shown.
    bool AnswerTrashAlert(const char* label)
    {
        BWindow* alert = fTester.WaitForWindow("Move to Trash");
        // "Move to Trash" is both the alert's title and one of its labels; the title finds the
        // window here, and the label then picks the button.
        return alert != nullptr && alert != fWindow && fTester.PressAlertButton(label)
            && fTester.WaitForWindowClosed(alert);
    }

    // For failure messages. The brackets keep empty and run-together texts apart: "a" and an empty
    // text give "[a][]", while an empty list gives nothing at all.
    static std::string Join(const std::vector<std::string>& texts)
    {
        std::string joined;
        for (const std::string& text : texts)
            joined += "[" + text + "]";
        return joined;
    }

    // The browser's "now" (what is overdue) and the cases' stand still at 2027-06-15 09:20 UTC.
    ClockSetting fClock { 1813051200 };
    // Holds the entries and also the trash and settings folders, so a case touches no file of the
    // user's.
    TempFolder fFolder;
    std::optional<std::string> fOldDataHome;
    BInterfaceTester fTester;
    RequestLog* fRequests = nullptr;
    // Null while no window is open. A case that closes the window itself must set this back to
    // null, or TearDown would close it a second time.
    BrowserWindow* fWindow = nullptr;
    BColumnListView* fTasks = nullptr;
    BColumnListView* fAppointments = nullptr;
    std::mutex fLayoutLock;
    // Stays empty until the window hands over its layout, so a case can tell "not kept" from "kept
    // with default values".
    std::optional<BrowserSettings> fKept;
};

TEST_F(BrowserWindowTest, ListsEveryEntryByTypeSortedByDeadlineWithTheOverdueOneMarked)
{
    MakeUsualEntries();
    // Looked at to see that hidden folders are not searched: the task inside has the right type
    // and would make a seventh row.
    mkdir((fFolder / "Tasks/.hidden").c_str(), 0755);
    MakeTask(".hidden/5", "Hidden away", 1, 0, 0, "Home");
    // In the Tasks folder but of another type, and the next one of none; neither may get a row.
    MakeFile("Tasks/notes.txt", "text/plain", {});
    MakeFile("Tasks/untyped", nullptr, {});
    // Named and placed like an appointment, typed as a task: the type decides.
    MakeFile("Appointments/12", "text/task", { { "TASK:summary", TypedText("Typed a task") } });
    // Damaged attributes: listed with what can be read.
    MakeFile("Tasks/6", "text/task",
        { { "TASK:summary", TypedText("Caf\xE9 broken") }, { "TASK:priority", std::string("LONG\x01", 5) } });
    // Six tasks should come of this: the four usual ones, Appointments/12 and Tasks/6.
    Open();

    // Those without a deadline come last, in no particular order among themselves.
    ASSERT_TRUE(fTester.WaitFor([&] { return fTasks->CountRows() == 6; })) << Join(Tasks());
    // A copy, because its unordered end is sorted below before it is compared.
    std::vector<std::string> shown = Tasks();
    EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3),
        (std::vector<std::string> { "Pay the rent", "Write the report", "Fix the bike" }));
    // Only the tail is sorted. The first three rows keep the order the list gave them, since that
    // order is what was checked just above.
    std::sort(shown.begin() + 3, shown.end());
    // The byte E9 alone is not valid UTF-8, so the list shows the replacement character U+FFFD, in
    // UTF-8 EF BF BD, and the rest of the text survives.
    EXPECT_EQ(std::vector<std::string>(shown.begin() + 3, shown.end()),
        (std::vector<std::string> { "Caf\xEF\xBF\xBD broken", "Read a book", "Typed a task" }));
    BColumnRow row;
    ASSERT_TRUE(fTasks->RowAt(0, &row));
    EXPECT_TRUE(row.IsEmphasized());
    EXPECT_STREQ(row.Description(), "Overdue");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the text begins with the marker.
    EXPECT_EQ(std::string(row.FieldText(EntryColumns::TASK_DEADLINE)).rfind(EntryColumns::OverdueMarker(), 0), 0u)
        << "marked by more than its colour";
    EXPECT_STREQ(row.FieldText(EntryColumns::TASK_STATUS), "0 %");
    ASSERT_TRUE(fTasks->RowAt(1, &row));
    EXPECT_FALSE(row.IsEmphasized());
    // The broken task is somewhere among the last three rows, so it is found by its summary. Its
    // priority attribute holds the tag LONG and a single byte of value, where a 32-bit number
    // takes four, and the cell has to stay empty.
    for (int32 i = 3; fTasks->RowAt(i, &row); i++) {
        if (std::string(row.FieldText(EntryColumns::TASK_SUMMARY)).rfind("Caf", 0) == 0) {
            EXPECT_STREQ(row.FieldText(EntryColumns::TASK_PRIORITY), "") << "a truncated number is not read";
        }
    }

    // Appointments show those to come by default.
    EXPECT_TRUE(fTester.WaitFor([&] { return Shown(fAppointments, EntryColumns::APPOINTMENT_SUMMARY).size() == 1; }));
    // The wait above looks only at the number of rows; this tells which one is left. The old
    // meeting ended three days ago, less an hour, and is held back.
    EXPECT_EQ(Shown(fAppointments, EntryColumns::APPOINTMENT_SUMMARY), (std::vector<std::string> { "Dentist" }));
    // The numbers are those of the shown rows, with the singular for one. The past appointment is
    // not in them, and only the rent counts as overdue.
    EXPECT_TRUE(WindowReader(fTester).WaitForShown(fWindow, "status", "6 tasks and 1 appointment shown; 1 overdue."));
}

TEST_F(BrowserWindowTest, SearchCategoryAndFilterNarrowTheListAsTheUserChooses)
{
    // Of these tasks the rent and the book are "Home", the report is "Work" and the bike has no
    // category.
    MakeUsualEntries();
    Open();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Read a book" })) << Join(Tasks());

    // Ctrl+F, then typing: summary, description and category, case aside.
    ASSERT_TRUE(FocusSearch());
    // No summary or description contains "home", so both hits come from the category, and the
    // capitals show that case is ignored.
    ASSERT_TRUE(fTester.TypeText(fWindow, "HOME"));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Read a book" })) << Join(Tasks());
    // One Backspace for each letter of "HOME"; letters left over would join the next search.
    for (int i = 0; i < 4; i++)
        ASSERT_TRUE(fTester.PressKey(fWindow, B_BACKSPACE));
    // Only the description "about Write the report" contains this; the summary has no "about" in
    // it.
    ASSERT_TRUE(fTester.TypeText(fWindow, "about write"));
    EXPECT_TRUE(WaitForTasks({ "Write the report" })) << Join(Tasks());
    // Eleven characters, the space included.
    for (int i = 0; i < 11; i++)
        ASSERT_TRUE(fTester.PressKey(fWindow, B_BACKSPACE));
    // An ASSERT, since the category checks that follow mean nothing while a search still narrows
    // the list.
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Read a book" })) << Join(Tasks());

    BView* category = fTester.FindView(fWindow, "category");
    ASSERT_TRUE(fTester.ChooseMenuItem(category, "Work"));
    EXPECT_TRUE(WaitForTasks({ "Write the report" })) << Join(Tasks());
    ASSERT_TRUE(fTester.ChooseMenuItem(category, "No Category"));
    EXPECT_TRUE(WaitForTasks({ "Fix the bike" })) << Join(Tasks());
    // Put back to everything, because category and filter narrow the list together.
    ASSERT_TRUE(fTester.ChooseMenuItem(category, "All Categories"));

    BView* filter = fTester.FindView(fWindow, "task_filter");
    // Each choice shows something other than the one before it, so a wait cannot succeed on rows
    // left from the last step. "Next 7 days" leaves out the rent, whose deadline is past, and the
    // book, which has none. "Open" goes by the percentage, so the overdue rent is in it.
    const struct {
        const char* label;
        std::vector<std::string> shown;
    } filters[] = {
        { "Overdue", { "Pay the rent" } },
        { "Open", { "Pay the rent", "Write the report", "Fix the bike" } },
        { "Next 7 days", { "Write the report", "Fix the bike" } },
        { "Done", { "Read a book" } },
        { "All", { "Pay the rent", "Write the report", "Fix the bike", "Read a book" } },
    };
    for (const auto& choice : filters) {
        ASSERT_TRUE(fTester.ChooseMenuItem(filter, choice.label));
        EXPECT_TRUE(WaitForTasks(choice.shown)) << choice.label << ": " << Join(Tasks());
    }
}

TEST_F(BrowserWindowTest, HeaderClicksSortAndTheLayoutIsKeptOnClosing)
{
    MakeUsualEntries();
    // Enough ties that they are not kept by luck: short ranges are sorted by insertion, stable or not.
    std::vector<std::string> ties;
    // Files 20 to 39, "Tie 10" to "Tie 29", an hour apart from the sixth day on, so by deadline
    // they stand between the bike and the book. With the report and the bike, 22 rows share
    // priority 2.
    for (int i = 0; i < 20; i++) {
        ties.push_back("Tie " + std::to_string(10 + i));
        MakeTask(std::to_string(20 + i), ties.back(), 2, 0, real_time_clock() + 6 * kDay + i * 3600, "");
    }
    // Puts the ties between the rows before and after them. The first list is taken by value
    // because the result is built in it.
    auto withTies = [&](std::vector<std::string> first, const std::vector<std::string>& last) {
        first.insert(first.end(), ties.begin(), ties.end());
        first.insert(first.end(), last.begin(), last.end());
        return first;
    };
    Open();
    ASSERT_TRUE(WaitForTasks(withTies({ "Pay the rent", "Write the report", "Fix the bike" }, { "Read a book" })))
        << Join(Tasks());
    const BRect priority = fTasks->HeaderFrame(EntryColumns::TASK_PRIORITY);
    ASSERT_TRUE(priority.IsValid());
    // Near the left end of the header and halfway down. The same point serves both clicks, as
    // nothing moves the column between them.
    const BPoint where(priority.left + 8, (priority.top + priority.bottom) / 2);
    // Ascending by priority gives 1 for the rent, 2 for the report, the bike and the ties, and 3
    // for the book. That happens to be the deadline order too, so it is the second click that
    // shows a change.
    ASSERT_TRUE(fTester.Click(fTasks, where));
    // Stable: those of priority 2 keep their deadline order.
    EXPECT_TRUE(WaitForTasks(withTies({ "Pay the rent", "Write the report", "Fix the bike" }, { "Read a book" })))
        << Join(Tasks());
    // Descending turns the priorities round but not the ties: 3, then the 22 rows of priority 2
    // still by rising deadline, then 1. Reversing the finished list would put "Tie 29" before "Tie
    // 10".
    ASSERT_TRUE(fTester.Click(fTasks, where));
    EXPECT_TRUE(WaitForTasks(withTies({ "Read a book", "Write the report", "Fix the bike" }, { "Pay the rent" })))
        << Join(Tasks());
    // A width unlikely to be a default, so that finding it again later shows that the layout came
    // from this window.
    fTasks->SetColumnWidth(EntryColumns::TASK_SUMMARY, 222);

    // Closed here and not in TearDown, because the layout is looked at after the window has gone.
    ASSERT_TRUE(fTester.CloseWindow(fWindow));
    ASSERT_TRUE(fTester.WaitForWindowClosed(fWindow));
    // Tells TearDown that there is nothing left to close.
    fWindow = nullptr;
    std::lock_guard lock(fLayoutLock);
    ASSERT_TRUE(fKept.has_value());
    EXPECT_EQ(fKept->tasks.sortColumn, EntryColumns::TASK_PRIORITY);
    EXPECT_FALSE(fKept->tasks.sortAscending);
    // An ASSERT, because the next check takes an element by index and a shorter vector would be
    // read past its end.
    ASSERT_EQ(fKept->tasks.widths.size(), static_cast<size_t>(EntryColumns::TASK_COLUMNS));
    EXPECT_EQ(fKept->tasks.widths[EntryColumns::TASK_SUMMARY], 222.0f);
    EXPECT_TRUE(fKept->frame.IsValid());
    // Exactly one message about the closing reaches the request target.
    EXPECT_EQ(fRequests->Of(MSG_ENTRY_WINDOW_CLOSED).size(), 1u);
}

TEST_F(BrowserWindowTest, ChangesMadeAnywhereShowAtOnce)
{
    // Each change below is waited for before the next is made, so a failure names the step that
    // went wrong.
    MakeUsualEntries();
    // There before the window, so that its watch is in place when an entry is renamed into it.
    mkdir((fFolder / "Tasks/Later").c_str(), 0755);
    Open();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Read a book" })) << Join(Tasks());

    // Another program's attribute write, a new file, a removed one, a rename (the selection follows).
    ASSERT_TRUE(SetXattr(fFolder / "Tasks/2", "user.TASK:summary", TypedText("Write the final report")));
    EXPECT_TRUE(WaitForTasks({ "Pay the rent", "Write the final report", "Fix the bike", "Read a book" }))
        << Join(Tasks());
    // Due in an hour, so the new row belongs between the overdue rent and the report and not at
    // the end.
    MakeTask("7", "Water the plants", 1, 0, real_time_clock() + 3600, "Home");
    EXPECT_TRUE(
        WaitForTasks({ "Pay the rent", "Water the plants", "Write the final report", "Fix the bike", "Read a book" }))
        << Join(Tasks());
    ASSERT_EQ(unlink((fFolder / "Tasks/1").c_str()), 0);
    EXPECT_TRUE(WaitForTasks({ "Water the plants", "Write the final report", "Fix the bike", "Read a book" }))
        << Join(Tasks());

    ASSERT_TRUE(ClickRow(fTasks, 2)); // Fix the bike
    // Remembered to compare after the rename. Rows are told apart by these keys, not by their
    // place in the list.
    const std::vector<uint64> selected = fTasks->SelectedKeys();
    ASSERT_EQ(selected.size(), 1u);
    // A rename within one file system keeps the file itself, and the row should stay the same row.
    // The path and then the summary change, and the key must outlast both.
    ASSERT_EQ(rename((fFolder / "Tasks/4").c_str(), (fFolder / "Tasks/Later/4").c_str()), 0);
    ASSERT_TRUE(SetXattr(fFolder / "Tasks/Later/4", "user.TASK:summary", TypedText("Fix the bike soon")));
    EXPECT_TRUE(WaitForTasks({ "Water the plants", "Write the final report", "Fix the bike soon", "Read a book" }))
        << Join(Tasks());
    EXPECT_EQ(fTasks->SelectedKeys(), selected);
    // A task that becomes an appointment moves to the other list.
    ASSERT_TRUE(SetXattr(fFolder / "Tasks/3", "user.mime_type", "text/appointment"));
    ASSERT_TRUE(SetXattr(fFolder / "Tasks/3", "user.APPOINTMENT:start",
        TypedNumber("TIME", static_cast<int32>(real_time_clock() + kDay))));
    EXPECT_TRUE(WaitForTasks({ "Water the plants", "Write the final report", "Fix the bike soon" })) << Join(Tasks());
    // The dentist and the former task, which now starts tomorrow; the old meeting stays hidden as
    // past.
    EXPECT_TRUE(fTester.WaitFor([&] { return fAppointments->CountRows() == 2; }));
}

TEST_F(BrowserWindowTest, AChangeRightBeforeARemovalOrARenameEndsAsTheFilesDo)
{
    // Each file changed and then removed or renamed at once, as a script does it, so that the change is
    // read and shown while the removal or the rename is on its way.
    const time_t now = real_time_clock();
    // What should be left: the files with odd numbers, renamed, and the last one. That makes eight
    // and one, nine rows out of seventeen.
    std::vector<std::string> expected;
    for (int i = 0; i < 16; i++) {
        // An hour apart, so the order by deadline is certain and the expected list can be written
        // down beforehand.
        MakeTask("b" + std::to_string(i), "Task " + std::to_string(i), 2, 0, now + (i + 1) * 3600, "Home");
        if (i % 2 != 0)
            expected.push_back("Changed " + std::to_string(i));
    }
    // Due after 100 hours, far behind the sixteenth at 16 hours, so it stays at the bottom.
    MakeTask("last", "Last", 2, 0, now + 100 * 3600, "Home");
    expected.push_back("Last changed");
    Open();
    ASSERT_TRUE(fTester.WaitFor([&] { return fTasks->CountRows() == 17; })) << Join(Tasks());
    // The selection follows a row changed and renamed in one go.
    ASSERT_TRUE(ClickRow(fTasks, 1)); // Task 1
    // Task 1 has an odd number, so it is renamed and not removed, and its key can be expected to
    // stay selected.
    const std::vector<uint64> selected = fTasks->SelectedKeys();
    ASSERT_EQ(selected.size(), 1u);

    // Nothing is waited for inside the loop; the changes are meant to overtake the window's
    // handling of them.
    for (int i = 0; i < 16; i++) {
        const std::string path = fFolder / ("Tasks/b" + std::to_string(i));
        ASSERT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("Changed " + std::to_string(i))));
        if (i % 2 == 0)
            ASSERT_EQ(unlink(path.c_str()), 0);
        else
            ASSERT_EQ(rename(path.c_str(), (fFolder / ("Tasks/r" + std::to_string(i))).c_str()), 0);
    }
    // Once the last change shows, everything before it has been handled: nothing removed comes back.
    ASSERT_TRUE(SetXattr(fFolder / "Tasks/last", "user.TASK:summary", TypedText("Last changed")));
    EXPECT_TRUE(WaitForTasks(expected)) << Join(Tasks());
    // WaitForTasks stops at the first match. The list is compared again after this, so that a
    // removed row coming back late is noticed.
    fTester.Pump();
    EXPECT_EQ(Tasks(), expected);
    EXPECT_EQ(fTasks->SelectedKeys(), selected);

    // The window closes (in TearDown) while changes are still on their way to it.
    for (int i = 0; i < 20; i++)
        SetXattr(fFolder / "Tasks/last", "user.TASK:summary", TypedText("Closing " + std::to_string(i)));
}

TEST_F(BrowserWindowTest, MarkDoneAndMoveToTrashChangeTheFiles)
{
    MakeUsualEntries();
    Open();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Read a book" })) << Join(Tasks());
    const std::string rent = fFolder / "Tasks/1";
    // Read beforehand, to see that marking the task writes its status and leaves other attributes
    // as they were.
    const std::optional<std::string> category = GetXattr(rent, "user.TASK:category");

    ASSERT_TRUE(ClickRow(fTasks, 0));
    ASSERT_TRUE(ClickWhenEnabled("mark_done"));
    // The file is watched rather than the list: the status is a 16-bit number under the tag SHRT,
    // and 100 means done.
    EXPECT_TRUE(fTester.WaitFor([&] { return GetXattr(rent, "user.TASK:status") == TypedNumber("SHRT", int16(100)); }));
    EXPECT_EQ(GetXattr(rent, "user.TASK:category"), category);
    // Done is no longer overdue.
    EXPECT_TRUE(fTester.WaitFor([&] {
        BColumnRow row;
        // The row is found through the selected key, so it does not matter where the list puts it.
        // With nothing selected, or no row at that index, the wait goes on.
        const int32 index = fTasks->IndexOf(fTasks->SelectedKeys().empty() ? 0 : fTasks->SelectedKeys().front());
        return fTasks->RowAt(index, &row) && !row.IsEmphasized();
    }));
    ASSERT_TRUE(ClickWhenEnabled("mark_not_done"));
    EXPECT_TRUE(fTester.WaitFor([&] { return GetXattr(rent, "user.TASK:status") == TypedNumber("SHRT", int16(0)); }));

    // Back again gives the percentage it had; a task done before it was marked goes to 0.
    const std::string report = fFolder / "Tasks/2";
    const std::string book = fFolder / "Tasks/3";
    ASSERT_TRUE(ClickRow(fTasks, 1)); // Write the report, 50 %
    ASSERT_TRUE(ClickRow(fTasks, 3, B_COMMAND_KEY)); // Read a book, done
    // Both rows have to be in the selection before the button is used, or only one of the files
    // would change.
    ASSERT_TRUE(fTester.WaitFor([&] { return fTasks->SelectedKeys().size() == 2; }));
    ASSERT_TRUE(ClickWhenEnabled("mark_done"));
    EXPECT_TRUE(
        fTester.WaitFor([&] { return GetXattr(report, "user.TASK:status") == TypedNumber("SHRT", int16(100)); }));
    // The report goes 50, 100, 50 and the book 100, 100, 0. Both files say 100 just before this
    // click, so the status alone cannot tell what to go back to.
    ASSERT_TRUE(ClickWhenEnabled("mark_not_done"));
    EXPECT_TRUE(
        fTester.WaitFor([&] { return GetXattr(report, "user.TASK:status") == TypedNumber("SHRT", int16(50)); }));
    EXPECT_TRUE(fTester.WaitFor([&] { return GetXattr(book, "user.TASK:status") == TypedNumber("SHRT", int16(0)); }));
    // A plain click brings the selection down to the rent, so that Delete concerns one file only.
    ASSERT_TRUE(ClickRow(fTasks, 0));
    ASSERT_TRUE(fTester.WaitFor([&] { return fTasks->SelectedKeys().size() == 1; }));

    // Delete asks first; Cancel keeps the file.
    ASSERT_TRUE(fTester.PressKey(fWindow, B_DELETE));
    ASSERT_TRUE(AnswerTrashAlert("Cancel"));
    // The alert is gone by now, so a file still in place means that the answer was taken as a
    // refusal.
    EXPECT_EQ(access(rent.c_str(), F_OK), 0);
    // Without a window manager nothing gives the browser its focus back: the user's click on it.
    fWindow->Activate();
    ASSERT_TRUE(fTester.WaitFor([&] { return fWindow->IsActive(); }));
    ASSERT_TRUE(fTester.PressKey(fWindow, B_DELETE));
    ASSERT_TRUE(AnswerTrashAlert("Move to Trash"));
    EXPECT_TRUE(WaitForTasks({ "Write the report", "Fix the bike", "Read a book" })) << Join(Tasks());
    // XDG_DATA_HOME leads here. The freedesktop.org trash keeps the file under files and a
    // description of the same name, ending in .trashinfo, under info.
    const std::string trashed = fFolder / ".local/share/Trash/files/1";
    EXPECT_NE(access(rent.c_str(), F_OK), 0);
    ASSERT_EQ(access(trashed.c_str(), F_OK), 0);
    // The summary lives in an extended attribute, not in the file's content, so a move that
    // carried over the content alone would lose it.
    EXPECT_EQ(GetXattr(trashed, "user.TASK:summary"), TypedText("Pay the rent")) << "attributes go with it";
    // If the file is missing the text stays empty, and the three checks below fail and print it.
    std::ifstream info(fFolder / ".local/share/Trash/info/1.trashinfo");
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_NE(text.str().find("[Trash Info]"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Path=" + rent), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("DeletionDate="), std::string::npos) << text.str();
}

TEST_F(BrowserWindowTest, EnterOpensTheSelectedEntriesAndCtrlNMakesAFolderForANewOne)
{
    const time_t now = real_time_clock();
    // Its own entries rather than the usual ones: rmdir removes only an empty folder, so no
    // appointment may be made here.
    MakeTask("1", "Pay the rent", 1, 0, now - kDay, "Home");
    MakeTask("2", "Write the report", 2, 50, now + 2 * kDay, "Work");
    ASSERT_EQ(rmdir((fFolder / "Appointments").c_str()), 0);
    Open();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report" })) << Join(Tasks());
    ASSERT_TRUE(ClickRow(fTasks, 0));
    ASSERT_TRUE(ClickRow(fTasks, 1, B_COMMAND_KEY));
    ASSERT_TRUE(fTester.PressKey(fWindow, B_ENTER));
    // One message for each entry, not one message with two references.
    ASSERT_TRUE(fTester.WaitFor([&] { return fRequests->Of(B_REFS_RECEIVED).size() == 2; }));
    std::vector<std::string> opened;
    for (const BMessage& message : fRequests->Of(B_REFS_RECEIVED)) {
        entry_ref ref;
        EXPECT_EQ(message.FindRef("refs", &ref), B_OK);
        opened.push_back(ref.Path().Std());
    }
    // In the order of the list, as the log keeps the messages in the order they came.
    EXPECT_EQ(opened, (std::vector<std::string> { fFolder / "Tasks/1", fFolder / "Tasks/2" }));

    // Ctrl+N makes a new entry of the tab shown, in the browsed folder.
    BTabView* tabs = dynamic_cast<BTabView*>(fTester.FindView(fWindow, "tabs"));
    ASSERT_NE(tabs, nullptr);
    // The middle of the second tab, the one for appointments; tabs count from 0.
    ASSERT_TRUE(fTester.Click(tabs,
        BPoint((tabs->TabFrame(1).left + tabs->TabFrame(1).right) / 2,
            (tabs->TabFrame(1).top + tabs->TabFrame(1).bottom) / 2)));
    ASSERT_TRUE(fTester.PressKey(fWindow, 'n', B_COMMAND_KEY));
    ASSERT_TRUE(fTester.WaitFor([&] { return fRequests->Of(MSG_NEW_APPOINTMENT_IN).size() == 1; }));
    BString folder;
    EXPECT_EQ(fRequests->Of(MSG_NEW_APPOINTMENT_IN).front().FindString("folder", &folder), B_OK);
    // The folder is named with a slash at its end.
    EXPECT_EQ(folder.Std(), fFolder / "Appointments/");
    struct stat info;
    // The case removed this folder before the window opened, so finding it again shows that Ctrl+N
    // made it.
    EXPECT_EQ(stat((fFolder / "Appointments").c_str(), &info), 0) << "made when missing";
}

TEST_F(BrowserWindowTest, AFolderThatCannotBeListedSaysSo)
{
    // Only a name; nothing is created under it.
    const std::string missing = fFolder / "nowhere";
    Open(missing);
    const BString expected
        = BString("The folder \xE2\x80\x9C") + BString(missing) + BString("\xE2\x80\x9D does not exist.");
    EXPECT_TRUE(WindowReader(fTester).WaitForShown(fWindow, "status", expected));
    // The window still opens, with an empty list and the reason in the status text.
    EXPECT_EQ(fTasks->CountRows(), 0);
}

// Locales made for the case from glibc's sources into a folder of its own (LOCPATH), so that the
// machine needs none installed; LC_TIME is put back when the case ends.
class TimeLocale {
public:
    TimeLocale()
    {
        // With a null name setlocale only tells the current locale. The text is copied because a
        // later call may overwrite it.
        const char* old = setlocale(LC_TIME, nullptr);
        fOld = old != nullptr ? old : "C";
    }
    ~TimeLocale()
    {
        setlocale(LC_TIME, fOld.c_str());
        tzset();
    }

    // False, with the reason, where the locale cannot be made (no localedef, no sources).
    ::testing::AssertionResult Use(const std::string& name)
    {
        // Static, so it outlives the object and a locale built once can be used again in the same
        // process.
        static TempFolder folder;
        // glibc looks for locales in this folder, so it has to be set before setlocale is called
        // below.
        setenv("LOCPATH", folder.Path().c_str(), 1);
        const std::string path = folder / (name + ".UTF-8");
        struct stat info;
        // Builds a locale only when its folder is not there yet, as localedef is slow.
        if (stat(path.c_str(), &info) != 0) {
            // An output name with a slash in it makes localedef write to that path and not to the
            // system's locale archive.
            const std::string command = "localedef -i " + name + " -f UTF-8 " + path + " >/dev/null 2>&1";
            // localedef also ends with a status other than 0 when it merely gave warnings, though
            // the locale was written. So it counts as failed only if the folder is missing as
            // well.
            if (system(command.c_str()) != 0 && stat(path.c_str(), &info) != 0)
                return ::testing::AssertionFailure() << "localedef could not make " << name;
        }
        // Null means the locale could not be loaded, and the one in use before stays. The name has
        // to match the folder made above.
        if (setlocale(LC_TIME, (name + ".UTF-8").c_str()) == nullptr)
            return ::testing::AssertionFailure() << name << " does not load";
        return ::testing::AssertionSuccess();
    }

private:
    // The name of the LC_TIME locale in force when the object was made.
    std::string fOld;
};

// Two times of one day twelve hours apart (AM and PM), the year's last minute, 29 February, the night
// Europe/Berlin changes its clocks, a day in 2037, and one long past (overdue: bold and marked).
struct Moment {
    const char* name;
    time_t when;
};
// The index serves as the file name, and the second and third moments are also start and end of an
// appointment, so the order matters. The first two are 43200 seconds apart, 03:00 and 15:00 in
// Berlin: a twelve-hour clock without AM or PM would show them alike.
const Moment kMoments[] = {
    { "2 AM", 1798423200 }, // 2026-12-28 02:00 UTC
    { "2 PM", 1798466400 }, // 2026-12-28 14:00 UTC
    { "year end", 1798757940 }, // 2026-12-31 23:59 in Berlin
    { "29 February", 1835420400 }, // 2028-02-29 07:00 UTC
    { "clocks change", 1806197400 }, // 2027-03-28 01:30 UTC, 03:30 in Berlin
    { "2037", 2145913200 }, // 2037-12-31 23:00 UTC
    { "overdue", 978336000 }, // 2001-01-01
};

TEST_F(BrowserWindowTest, TimeColumnsShowEveryTimeWholeInEachLocaleAndWidenWithTheWindow)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    for (size_t i = 0; i < std::size(kMoments); i++)
        MakeTask(std::to_string(i), kMoments[i].name, 2, 0, kMoments[i].when, "Home");
    MakeAppointment("20", "Late", kMoments[1].when, kMoments[2].when);

    TimeLocale locale;
    // One locale with AM and PM and two others whose dates are written in a different order, so
    // the texts differ in length and form.
    for (const char* name : { "en_US", "ja_JP", "de_DE" }) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(locale.Use(name));
        // A new window for each locale, opened after the locale is in force.
        Open();
        ASSERT_TRUE(fTester.WaitFor([&] { return fTasks->CountRows() == static_cast<int32>(std::size(kMoments)); }))
            << Join(Tasks());
        std::vector<std::string> deadlines;
        for (int32 row = 0; row < fTasks->CountRows(); row++) {
            BColumnRow shown;
            ASSERT_TRUE(fTasks->RowAt(row, &shown));
            deadlines.push_back(shown.FieldText(EntryColumns::TASK_DEADLINE));
            // Row and column header together give the cell: its height comes from the row and its
            // width from the header.
            const BRect cell = fTasks->RowFrame(row);
            const BRect column = fTasks->HeaderFrame(EntryColumns::TASK_DEADLINE);
            ASSERT_TRUE(cell.IsValid() && column.IsValid());
            // A cell that is cut offers its whole text as a tool tip, as the check with the narrow
            // column shows below. So an empty tool tip means that the time fits.
            EXPECT_EQ(
                fTester.ToolTipAt(fTasks, BPoint((column.left + column.right) / 2, (cell.top + cell.bottom) / 2)).Std(),
                "")
                << "cut: " << shown.FieldText(EntryColumns::TASK_SUMMARY) << " " << deadlines.back();
        }
        // std::unique compares neighbours only, so equal texts have to be brought together first;
        // it returns the end when it found none.
        std::sort(deadlines.begin(), deadlines.end());
        EXPECT_EQ(std::unique(deadlines.begin(), deadlines.end()), deadlines.end()) << "2 AM and 2 PM alike";

        // A cut cell ends in "…" and says the whole in its tool tip.
        fTasks->SetColumnWidth(EntryColumns::TASK_SUMMARY, 20);
        const BRect first = fTasks->RowFrame(0);
        const BRect summary = fTasks->HeaderFrame(EntryColumns::TASK_SUMMARY);
        BColumnRow top;
        ASSERT_TRUE(fTasks->RowAt(0, &top));
        EXPECT_EQ(
            fTester.ToolTipAt(fTasks, BPoint((summary.left + summary.right) / 2, (first.top + first.bottom) / 2)).Std(),
            top.FieldText(EntryColumns::TASK_SUMMARY));

        // Wider: every column shares in it, the times too.
        const float deadline = fTasks->ColumnWidth(EntryColumns::TASK_DEADLINE);
        // Both widths are taken before the window grows, to compare with afterwards.
        const float start = fAppointments->ColumnWidth(EntryColumns::APPOINTMENT_START);
        const BRect frame = fWindow->Frame();
        // A BWindow has to be locked by the thread that resizes it. If Lock returns false nothing
        // is resized, and the wait below fails instead.
        fTester.RunOnThread([&] {
            if (fWindow->Lock()) {
                fWindow->ResizeTo(frame.Width() + 300, frame.Height());
                fWindow->Unlock();
            }
        });
        EXPECT_TRUE(fTester.WaitFor([&] { return fTasks->ColumnWidth(EntryColumns::TASK_DEADLINE) > deadline; }))
            << deadline;
        BTabView* tabs = dynamic_cast<BTabView*>(fTester.FindView(fWindow, "tabs"));
        // The appointment list is on the hidden tab, so it is brought to the front before its
        // width is waited for.
        ASSERT_TRUE(fTester.PressKey(fWindow, B_TAB, B_COMMAND_KEY));
        ASSERT_TRUE(fTester.WaitFor([&] { return tabs->Selection() == 1; }));
        EXPECT_TRUE(fTester.WaitFor([&] {
            return fAppointments->ColumnWidth(EntryColumns::APPOINTMENT_START) > start;
        })) << start;
        ASSERT_TRUE(fTester.CloseWindow(fWindow));
        ASSERT_TRUE(fTester.WaitForWindowClosed(fWindow));
        // Closed within the loop, so that the next locale starts without a window. After the last
        // round TearDown finds nothing to close.
        fWindow = nullptr;
    }
}

TEST_F(BrowserWindowTest, AnEmptyListSaysHowToMakeAnEntryOrThatTheSearchHidesThem)
{
    Open();
    BView* tasks = fTester.FindView(fWindow, "task_list");
    // In these literals a hex escape runs on for as long as hex digits follow. The N of "New" ends
    // it; a word beginning with a digit or with A to F would need the literal split in two.
    EXPECT_TRUE(fTester.WaitFor([&] {
        return fTester.ShownText(tasks)
            == BString("No tasks yet. To make one, click \xE2\x80\x9CNew Task\xE2\x80\x9D or press Ctrl+N.");
    })) << fTester.ShownText(tasks).String();
    // Written while the window is open, so the hint has to give way to the row without the list
    // being loaded by hand.
    MakeTask("1", "Pay the rent", 1, 0, 0, "Home");
    ASSERT_TRUE(WaitForTasks({ "Pay the rent" })) << Join(Tasks());
    ASSERT_TRUE(FocusSearch());
    // The task is still there but hidden, so the list has to give a different text from the one
    // for a folder without tasks.
    ASSERT_TRUE(fTester.TypeText(fWindow, "nothing like it"));
    EXPECT_TRUE(fTester.WaitFor([&] {
        return fTester.ShownText(tasks)
            == BString("No tasks match. Clear the search or choose other filters to see more.");
    })) << fTester.ShownText(tasks).String();
}

TEST_F(BrowserWindowTest, TheActionsOnTheSelectionAreOffOnceItsRowsAreGone)
{
    const time_t past = 978336000; // 2001-01-01: overdue on any day this runs
    MakeTask("1", "Pay the rent", 1, 0, past, "Home");
    Open();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent" })) << Join(Tasks());
    BView* done = fTester.FindView(fWindow, "mark_done");
    BView* notDone = fTester.FindView(fWindow, "mark_not_done");
    BView* trash = fTester.FindView(fWindow, "trash_tasks");
    // Nothing is selected yet, so the button starts out disabled. This makes the last check a
    // return to that state.
    EXPECT_FALSE(fTester.IsShownEnabled(done));
    ASSERT_TRUE(ClickRow(fTasks, 0));
    // Also shows that the window has seen the selection, without which Delete would have nothing
    // to act on.
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.IsShownEnabled(trash); }));
    ASSERT_TRUE(fTester.PressKey(fWindow, B_DELETE));
    ASSERT_TRUE(AnswerTrashAlert("Move to Trash"));
    ASSERT_TRUE(WaitForTasks({})) << Join(Tasks());
    // All three in one condition, so they have to be disabled at the same time.
    EXPECT_TRUE(fTester.WaitFor([&] {
        return !fTester.IsShownEnabled(done) && !fTester.IsShownEnabled(notDone) && !fTester.IsShownEnabled(trash);
    }));
}

TEST_F(BrowserWindowTest, TheOverdueCountFollowsTheSearchAndDoneTasksRecede)
{
    const time_t past = 978336000; // 2001-01-01
    MakeTask("1", "Pay the rent", 1, 0, past, "Home");
    MakeTask("2", "Pay the gas", 1, 0, past + kDay, "Home");
    // Its deadline is past too, but at 100 % it is not overdue. That makes two overdue tasks out
    // of three.
    MakeTask("3", "Read a book", 3, 100, past, "Home");
    Open();
    BView* status = fTester.FindView(fWindow, "status");
    // The overdue number follows the shown rows: "rent" leaves one overdue task, while "book"
    // leaves one row and none overdue. One task takes the singular, and 0 the plural.
    const struct {
        const char* search;
        const char* status;
    } cases[] = {
        { "", "3 tasks and 0 appointments shown; 2 overdue." },
        { "rent", "1 task and 0 appointments shown; 1 overdue." },
        { "book", "1 task and 0 appointments shown; 0 overdue." },
        { "nothing", "0 tasks and 0 appointments shown; 0 overdue." },
    };
    ASSERT_TRUE(FocusSearch());
    std::string typed;
    for (const auto& each : cases) {
        // Clears the last search with one Backspace for each character. The searches are plain
        // ASCII, so size() is the number of characters.
        for (size_t i = 0; i < typed.size(); i++)
            ASSERT_TRUE(fTester.PressKey(fWindow, B_BACKSPACE));
        typed = each.search;
        // The first search is empty and stands for the untouched field.
        if (!typed.empty()) {
            ASSERT_TRUE(fTester.TypeText(fWindow, each.search));
        }
        EXPECT_TRUE(fTester.WaitFor([&] { return fTester.ShownText(status) == BString(each.status); }))
            << each.search << ": " << fTester.ShownText(status).String();
    }

    for (size_t i = 0; i < typed.size(); i++)
        ASSERT_TRUE(fTester.PressKey(fWindow, B_BACKSPACE));
    // The three rows have to be back before they are read one by one below.
    ASSERT_TRUE(fTester.WaitFor([&] { return fTasks->CountRows() == 3; }));
    for (int32 index = 0; index < 3; index++) {
        BColumnRow row;
        ASSERT_TRUE(fTasks->RowAt(index, &row));
        // Told by the summary, not by the place: the rent and the book have the same deadline, so
        // either may come first.
        const bool done = std::string(row.FieldText(EntryColumns::TASK_SUMMARY)) == "Read a book";
        EXPECT_EQ(row.IsFinished(), done) << row.FieldText(EntryColumns::TASK_SUMMARY);
        EXPECT_EQ(row.IsEmphasized(), !done) << row.FieldText(EntryColumns::TASK_SUMMARY);
    }
}

TEST_F(BrowserWindowTest, KeysGoFromTheSearchIntoTheListAcrossTheTabsAndMarkTasks)
{
    MakeUsualEntries();
    Open();
    ASSERT_TRUE(WaitForTasks({ "Pay the rent", "Write the report", "Fix the bike", "Read a book" })) << Join(Tasks());
    const std::string rent = fFolder / "Tasks/1";

    // Tab from the window's start: the search first, the list after it.
    BView* search = fTester.FindView(fWindow, "search");
    ASSERT_TRUE(fTester.PressKey(fWindow, B_TAB));
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(search); }));
    // True as long as the focus has not come back to the search; a return before the list is
    // reached turns it to false for good.
    bool searchSeen = true;
    // At most twelve presses, so a focus that never reaches the list ends in a failed check and
    // not in an endless loop.
    for (int i = 0; i < 12 && !fTester.HasFocus(fTasks); i++) {
        ASSERT_TRUE(fTester.PressKey(fWindow, B_TAB));
        // Gives the window a chance to handle the key before the focus is looked at.
        fTester.Pump();
        searchSeen = searchSeen && !fTester.HasFocus(search);
    }
    EXPECT_TRUE(fTester.HasFocus(fTasks));
    EXPECT_TRUE(searchSeen) << "the search came round again before the list";

    // Down from the search: into the list, on its first row.
    ASSERT_TRUE(FocusSearch());
    ASSERT_TRUE(fTester.PressKey(fWindow, B_DOWN_ARROW));
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(fTasks); }));
    // The first row is the rent, the task whose file Ctrl+D has to change next.
    EXPECT_TRUE(fTester.WaitFor(
        [&] { return fTasks->SelectedKeys().size() == 1 && fTasks->IndexOf(fTasks->SelectedKeys()[0]) == 0; }));

    // Ctrl+D and Ctrl+Shift+D, as the buttons' tool tips say.
    EXPECT_NE(std::string(fTester.ToolTip(fTester.FindView(fWindow, "mark_done")).String()).find("Ctrl+D"),
        std::string::npos);
    EXPECT_NE(std::string(fTester.ToolTip(fTester.FindView(fWindow, "mark_not_done")).String()).find("Ctrl+Shift+D"),
        std::string::npos);
    ASSERT_TRUE(fTester.PressKey(fWindow, 'd', B_COMMAND_KEY));
    // 0 becomes 100 here and 0 again after the next press, the percentage the task began with.
    EXPECT_TRUE(fTester.WaitFor([&] { return GetXattr(rent, "user.TASK:status") == TypedNumber("SHRT", int16(100)); }));
    ASSERT_TRUE(fTester.PressKey(fWindow, 'd', B_COMMAND_KEY | B_SHIFT_KEY));
    EXPECT_TRUE(fTester.WaitFor([&] { return GetXattr(rent, "user.TASK:status") == TypedNumber("SHRT", int16(0)); }));

    // Ctrl+Tab and Ctrl+PageDown forward, Ctrl+Shift+Tab and Ctrl+PageUp back, round the ends.
    BTabView* tabs = dynamic_cast<BTabView*>(fTester.FindView(fWindow, "tabs"));
    ASSERT_NE(tabs, nullptr);
    // Each press goes on from the tab the last one left, beginning at 0. Forward from 1 comes
    // round to 0, and back from 0 comes round to 1. The expected tab changes with every press, so
    // a wait cannot succeed before the key has worked.
    const struct {
        uint32 key;
        uint32 modifiers;
        int32 shown;
    } presses[] = {
        { B_TAB, B_COMMAND_KEY, 1 },
        { B_TAB, B_COMMAND_KEY, 0 },
        { B_PAGE_DOWN, B_COMMAND_KEY, 1 },
        { B_PAGE_UP, B_COMMAND_KEY, 0 },
        { B_TAB, B_COMMAND_KEY | B_SHIFT_KEY, 1 },
    };
    for (const auto& press : presses) {
        ASSERT_TRUE(fTester.PressKey(fWindow, press.key, press.modifiers));
        EXPECT_TRUE(fTester.WaitFor([&] { return tabs->Selection() == press.shown; })) << press.key;
    }
}

TEST(BrowserSettingsTest, WritingKeepsEveryOtherFieldAndReadingRefusesNonsense)
{
    BMessage settings('wset');
    settings.AddString("categories", "Home");
    settings.AddString("categories", "Work");
    // A field the layout knows nothing of; it has to come through the writing as it was.
    settings.AddInt32("someone else's", 7);
    // A text where a number belongs. A BMessage field has one type, so adding a number beside it
    // would fail: the old field has to go before sortColumn can be read back as 3.
    settings.AddString("browser:tasks:sort", "not a number");

    BrowserSettings layout;
    layout.frame = BRect(10, 20, 610, 420);
    layout.tasks.widths = { 40, 200, 50, 120, 80 };
    layout.tasks.sortColumn = 3;
    layout.tasks.sortAscending = false;
    ASSERT_EQ(layout.Write(&settings), B_OK);
    BString category;
    // Index 1 asks for the second value under the same name, so a repeated field must keep all its
    // values and their order.
    EXPECT_EQ(settings.FindString("categories", 1, &category), B_OK);
    EXPECT_EQ(category, BString("Work"));
    int32 other = 0;
    EXPECT_EQ(settings.FindInt32("someone else's", &other), B_OK);
    EXPECT_EQ(other, 7);

    // Read into a new object, so a value that was not written shows as a default and not as what
    // was set above.
    BrowserSettings read;
    read.Read(settings);
    EXPECT_EQ(read.frame, layout.frame);
    EXPECT_EQ(read.tasks.widths, layout.tasks.widths);
    EXPECT_EQ(read.tasks.sortColumn, 3);
    EXPECT_FALSE(read.tasks.sortAscending);
    // The appointments' sort column was not set, and -1 stands for none.
    EXPECT_EQ(read.appointments.sortColumn, -1);

    // What a hand-edited file may hold: each field falls back alone.
    BMessage odd('wset');
    // One number cannot make a rectangle, a width cannot be negative, 999 is beyond the columns
    // and there is no tab 4. Each of them falls back to its default below.
    odd.AddFloat("browser:frame", 1);
    odd.AddFloat("browser:tasks:widths", -5);
    odd.AddInt32("browser:tasks:sort", 999);
    odd.AddInt32("browser:tab", 4);
    BrowserSettings fallback;
    fallback.Read(odd);
    EXPECT_FALSE(fallback.frame.IsValid());
    EXPECT_TRUE(fallback.tasks.widths.empty());
    EXPECT_EQ(fallback.tasks.sortColumn, -1);
    EXPECT_EQ(fallback.selectedTab, 0);
}

TEST(EntryColumnsTest, TimesFollowTheTimeZoneAndMissingValuesSortLast)
{
    const ScopedTimeZone tokyo("Asia/Tokyo");
    // 2026-01-02 15:30 UTC is 2026-01-03 00:30 in Tokyo.
    const BString shown = EntryColumns::FormatTime(1767367800);
    // Only parts of the text are looked for, as the rest depends on the locale. The time shows the
    // nine hours added for Tokyo, and "03" that the date moved on to the next day.
    EXPECT_NE(std::string(shown.String()).find("00:30"), std::string::npos) << shown.String();
    EXPECT_NE(std::string(shown.String()).find("03"), std::string::npos) << shown.String();

    EntryRow row;
    row.summary = "No deadline";
    // The flags tell which fields were really read. With only the summary set, the other fields
    // count as missing whatever the row holds in them.
    row.fieldsRead = FIELD_SUMMARY;
    const BColumnRow columns = EntryColumns::TaskRow(row, 1, real_time_clock());
    EXPECT_TRUE(columns.IsMissing(EntryColumns::TASK_DEADLINE));
    EXPECT_TRUE(columns.IsMissing(EntryColumns::TASK_PRIORITY));
    EXPECT_TRUE(columns.IsMissing(EntryColumns::TASK_CATEGORY));
    // Without a deadline a task cannot be overdue, whatever the time is now.
    EXPECT_FALSE(columns.IsEmphasized());
}

TEST(EntryColumnsTest, TimesPast2038ShowTheirYearAndSortAfterTheOthers)
{
    const ScopedTimeZone utc("UTC");
    // 2038-01-19 03:14:07 UTC, the second after it, 2040-05-01 10:00 and 1900-01-01 00:00 UTC.
    const time_t moments[] = { 2147483647, 2147483648LL, 2219479200LL, -2208988800LL };
    std::vector<BColumnRow> rows;
    // The end is an hour after the start, so for the first moment the start still fits 32 signed
    // bits and the end, 2147487247, no longer does.
    for (time_t start : moments) {
        EntryRow row;
        row.kind = ENTRY_APPOINTMENT;
        row.start = start;
        row.end = start + 3600;
        row.fieldsRead = FIELD_START | FIELD_END;
        rows.push_back(EntryColumns::AppointmentRow(row, 1));
    }
    for (size_t i = 0; i < rows.size(); i++) {
        // Sorting goes by the full number of seconds and not by the text. So 1900, a negative
        // number, comes before the others and 2040 after them.
        EXPECT_EQ(rows[i].SortValue(EntryColumns::APPOINTMENT_START), moments[i]);
        EXPECT_EQ(rows[i].SortValue(EntryColumns::APPOINTMENT_END), moments[i] + 3600);
        EXPECT_EQ(BString(rows[i].FieldText(EntryColumns::APPOINTMENT_START)), EntryColumns::FormatTime(moments[i]));
    }
    struct tm parts = {};
    const time_t far = 2219479200LL;
    // gmtime_r matches what FormatTime shows only because the time zone is set to UTC here.
    gmtime_r(&far, &parts);
    char date[64];
    strftime(date, sizeof(date), "%x", &parts);
    // "%x" is the date in the form of the current locale, and the formatted time has to begin with
    // it.
    EXPECT_EQ(std::string(EntryColumns::FormatTime(far).String()).rfind(date, 0), 0u)
        << EntryColumns::FormatTime(far).String();
    // Taking away 2 to the power of 32 gives -2075488096, a moment in 1904. A time cut to 32 bits
    // would be shown as that one, so the two texts must differ.
    EXPECT_NE(EntryColumns::FormatTime(far), EntryColumns::FormatTime(far - (time_t(1) << 32)));
}

} // namespace
