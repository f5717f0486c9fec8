/*
 * Drives the task editor window through its controls and checks both what it shows and which TASK:
 * attributes reach the file. A test opens a TaskWindow on a new Task or on a file built with
 * chosen attributes, acts through fTester, closes with or without the save prompt, and then
 * compares single attributes or a snapshot of the file. Parameterised suites share the fixture and
 * repeat one scenario for prompt answers, stored values, priorities missing from the menu and
 * slider keys. The rule behind many cases is that a stored value the window cannot show exactly
 * stays as it is until the user changes that control.
 */
#include "EntryWindowFixture.h"

#include "editors/TaskWindow.h"
#include "entries/Task.h"
#include "widgets/DateSelectionItem.h"

#include <app/AppDefs.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/CheckBox.h>
#include <interface/InterfaceDefs.h>
#include <interface/Slider.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Gregorian rule: 2036 is a leap year (divisible by 4, not by 100), 2100 is not, and 2000 is again
// because 400 divides it. The past-2038 test needs this to know whether 29 February exists in the
// year it picks.
bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Compared with the f_type that statfs reports. ext2 and ext3 share this number with ext4, so a
// match means the ext family rather than ext4 alone.
const int32 kExt4Magic = 0xEF53;

class TaskWindowTest : public EntryWindowFixture {
protected:
    // Takes the raw pointer straight into the new window; the tests delete neither the task nor
    // the window. A test that needs something from the task, such as its id, reads it before this
    // call.
    TaskWindow* OpenTask(Task* task) { return Open(new TaskWindow(task)); }
    // Builds a new Task for each opening, so a test that reopens a path starts from the file again
    // and not from the object an earlier window edited.
    TaskWindow* OpenTaskFile(const std::string& path) { return OpenTask(new Task(RefFor(path))); }

    // The name is fixed, so a test has one such file at a time, and a loop has to unlink it before
    // making the next. The returned path serves for opening the window and for reading attributes
    // back.
    std::string MakeTaskFile(const std::vector<std::pair<std::string, std::string>>& attributes)
    {
        return MakeFile("Tasks/Groceries", "text/task", attributes);
    }

    // The window runs in a thread of its own, so the value is copied out while Locked holds it.
    // The view must exist under this name and be a BSlider, as the cast checks nothing.
    int32 SliderValue(BWindow* window)
    {
        // No test expects -1 as a status, so a read that did not happen cannot pass for the
        // slider's lower end, 0.
        int32 value = -1;
        Locked(window, [&] { value = static_cast<BSlider*>(window->FindView("status_slider"))->Value(); });
        return value;
    }
    // The chooser is the view named "Date"; "deadline" is the check box that switches it on and
    // off. The result is 0 while the chooser is disabled, which the tests take as "no deadline".
    time_t ChooserDate(BWindow* window)
    {
        // Must differ from 0, which already means a disabled chooser.
        time_t date = -1;
        Locked(window, [&] { date = static_cast<DateSelectionItem*>(window->FindView("Date"))->GetDate(); });
        return date;
    }
    bool Checked(BWindow* window, const char* name)
    {
        bool checked = false;
        Locked(window, [&] { checked = static_cast<BCheckBox*>(window->FindView(name))->Value() != 0; });
        return checked;
    }
};

TEST_F(TaskWindowTest, NewTaskOpensWithItsDefaultsAndUntouchedStoresNothing)
{
    MakeFolder("Tasks");
    TaskWindow* window = OpenTask(new Task());

    EXPECT_EQ(fTester.WindowTitle(window), "Task");
    EXPECT_EQ(Shown(window, "priority"), "1");
    EXPECT_EQ(Shown(window, "category"), "Category");
    EXPECT_EQ(Shown(window, "summary"), "");
    EXPECT_EQ(SliderValue(window), 0);
    EXPECT_FALSE(Checked(window, "deadline"));
    EXPECT_EQ(ChooserDate(window), 0) << "a disabled chooser reads as no date";
    EXPECT_FALSE(fTester.IsShownEnabled(View(window, "year")));
    EXPECT_FALSE(fTester.IsShownEnabled(View(window, "minute")));

    // The "1" shown for the new task's priority 0 is no change of the user's: no prompt, no blank task.
    ASSERT_TRUE(CloseWithoutPrompt(window)) << "the window asked or did not close";
    // Closing is counted although nothing was saved: the count follows the window, not the file.
    EXPECT_EQ(ClosedCount(), 1);
    EXPECT_TRUE(FilesIn("Tasks").empty());
}

// Typing right after the window opens goes into the summary, without a click first.
TEST_F(TaskWindowTest, SummaryHasTheFocusWhenTheWindowOpens)
{
    MakeFolder("Tasks");
    TaskWindow* window = OpenTask(new Task());
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, "summary")); }));
    // The key is sent to the window, not to a view, so it lands wherever the focus is. The wait
    // above has to come first.
    ASSERT_TRUE(fTester.PressKey(window, 'x'));
    EXPECT_TRUE(WaitForShown(window, "summary", "x"));
}

TEST_F(TaskWindowTest, EveryControlTheUserSetsReachesTheFile)
{
    MakeFolder("Tasks");
    // Both categories are registered before the window opens, so that "Work" is there to choose
    // and is not the only entry.
    fRegistry.AddCategory("Home");
    fRegistry.AddCategory("Work");
    TaskWindow* window = OpenTask(new Task());

    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "Buy milk & <b>eggs</b>"));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "category"), "Work"));
    EXPECT_TRUE(WaitForShown(window, "category_field", "Work"));
    EXPECT_EQ(Shown(window, "category"), "Category") << "the pop-up keeps its title after a choice";

    ASSERT_TRUE(fTester.Click(View(window, "deadline")));
    // The click is handled in the window's thread. Waiting for the year menu to become enabled
    // shows that the check box has taken effect before the test goes on.
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.IsShownEnabled(View(window, "year")); }));
    // The click gives the slider the focus, so that the arrow key reaches it. The click may set a
    // value of its own, which is why the test expects no fixed number, just one above 0.
    ASSERT_TRUE(fTester.Click(View(window, "status_slider")));
    ASSERT_TRUE(fTester.PressKey(window, B_RIGHT_ARROW));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "priority"), "3"));
    EXPECT_EQ(Shown(window, "priority"), "3");
    ASSERT_TRUE(fTester.TypeText(View(window, "description"), "first line\nsecond line"));

    // Status and deadline are read while the window is still open, since saving closes it. The
    // file is then compared with what the user last saw, not with constants.
    const int32 status = SliderValue(window);
    EXPECT_GT(status, 0) << "the slider did not move";
    const time_t deadline = ChooserDate(window);
    // A time already on a quarter hour is its own quarter hour, so equality proves that the
    // chooser's time has no odd minutes or seconds.
    EXPECT_EQ(deadline, QuarterHourOf(deadline)) << "the chooser shows quarter hours";

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(ClosedCount(), 1);

    std::vector<std::string> files = FilesIn("Tasks");
    ASSERT_EQ(files.size(), 1u);
    const std::string& file = files[0];
    // Markup characters have to arrive as typed: neither escaped to &amp; nor taken as formatting.
    EXPECT_EQ(Attr(file, "TASK:summary"), TypedText("Buy milk & <b>eggs</b>"));
    EXPECT_EQ(Attr(file, "TASK:category"), TypedText("Work"));
    EXPECT_EQ(Attr(file, "TASK:priority"), TypedNumber<int32>("LONG", 3));
    EXPECT_EQ(Attr(file, "TASK:status"), TypedNumber<int16>("SHRT", static_cast<int16>(status)));
    EXPECT_EQ(Attr(file, "TASK:deadline"), TypedNumber<int32>("TIME", static_cast<int32>(deadline)));
    EXPECT_EQ(Attr(file, "TASK:description"), TypedText("first line\nsecond line"));
}

TEST_F(TaskWindowTest, SavePromptHasItsTitleTextButtonsShortcutAndDefault)
{
    MakeFolder("Tasks");
    TaskWindow* window = OpenTask(new Task());
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "Call Bob"));
    BWindow* prompt = CloseAndWaitForPrompt(window);
    ASSERT_NE(prompt, nullptr) << "no window titled Save";

    // The message comes first, then the buttons from left to right. That makes Cancel button 0,
    // Don't Save 1 and Save 2, the indexes used in the checks below.
    EXPECT_EQ(AlertTexts(prompt),
        (std::vector<BString> { "Do you wish to save this entry?", "Cancel", "Don't Save", "Save" }));
    BAlert* alert = static_cast<BAlert*>(prompt);
    Locked(alert, [&] {
        // Shortcut 0 belongs to Cancel, so Escape backs out of closing, while the default button,
        // index 2, makes Enter save.
        EXPECT_EQ(alert->Shortcut(0), static_cast<char>(B_ESCAPE));
        EXPECT_EQ(alert->Type(), B_INFO_ALERT);
        EXPECT_EQ(alert->DefaultButton(), alert->ButtonAt(2));
    });
    ASSERT_TRUE(fTester.PressAlertButton("Cancel"));
}

// How the user answers the prompt, and what follows.
struct Answer {
    const char* name;
    const char* button; // null: a key
    // Read only when button is null; the rows that press a button leave it 0.
    uint32 key;
    // Saving and closing are separate because there are three outcomes: Save does both, Don't Save
    // only closes, and Cancel does neither.
    bool saves;
    bool closes;
    friend void PrintTo(const Answer& row, std::ostream* out) { *out << row.name; }
};

class TaskPromptAnswerTest : public TaskWindowTest, public testing::WithParamInterface<Answer> { };

// Each answer meets the same modified task, so the differences in the window, the closing count
// and the folder come from the answer alone.
TEST_P(TaskPromptAnswerTest, AnswerDecidesSavingAndClosing)
{
    const Answer& answer = GetParam();
    MakeFolder("Tasks");
    TaskWindow* window = OpenTask(new Task());
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "Call the plumber"));

    BWindow* prompt = CloseAndWaitForPrompt(window);
    ASSERT_NE(prompt, nullptr);
    if (answer.button != nullptr) {
        ASSERT_TRUE(fTester.PressAlertButton(answer.button));
    } else {
        // Keys go to the prompt once it has come to the front.
        ASSERT_TRUE(fTester.WaitFor([&] { return prompt->IsActive(); })) << "the prompt is not the active window";
        ASSERT_TRUE(fTester.PressKey(prompt, answer.key));
    }
    // The prompt has to be gone before the window is judged. Checked earlier, a window that was
    // about to close would still count as shown and pass for a cancelled close.
    ASSERT_TRUE(fTester.WaitForWindowClosed(prompt));

    if (answer.closes) {
        ASSERT_TRUE(fTester.WaitForWindowClosed(window));
        EXPECT_EQ(ClosedCount(), 1);
    } else {
        EXPECT_TRUE(fTester.IsShown(window));
        EXPECT_EQ(ClosedCount(), 0) << "a cancelled close posts nothing";
        EXPECT_EQ(Shown(window, "summary"), "Call the plumber");
    }
    std::vector<std::string> files = FilesIn("Tasks");
    if (answer.saves) {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(Attr(files[0], "TASK:summary"), TypedText("Call the plumber"));
    } else {
        EXPECT_TRUE(files.empty()) << "nothing is written";
    }

    if (!answer.closes) {
        // The record stays modified: the next attempt asks again.
        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Don't Save"));
        EXPECT_EQ(ClosedCount(), 1);
        EXPECT_TRUE(FilesIn("Tasks").empty());
    }
}

// Escape carries the same flags as Cancel, and Enter the same as Save, so the keys must act just
// as those buttons do.
INSTANTIATE_TEST_SUITE_P(Answers, TaskPromptAnswerTest,
    testing::Values(Answer { "Save", "Save", 0, true, true }, Answer { "DontSave", "Don't Save", 0, false, true },
        Answer { "Cancel", "Cancel", 0, false, false }, Answer { "Escape", nullptr, B_ESCAPE, false, false },
        Answer { "Enter", nullptr, B_ENTER, true, true }),
    [](const testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// A stored task and what the window shows of it.
struct StoredTask {
    const char* name;
    // Unsigned here, but written to the file as a signed 32-bit LONG with the same bits.
    uint32 priority;
    uint16 status;
    // 0 means that the file gets no TASK:deadline attribute at all, not one holding zero.
    time_t deadline;
    std::string summary;
    const char* shownPriority;
    // What the summary field shows, where that differs from the stored bytes.
    const char* shownSummary = nullptr;
    friend void PrintTo(const StoredTask& row, std::ostream* out) { *out << row.name; }
};

class StoredTaskTest : public TaskWindowTest, public testing::WithParamInterface<StoredTask> { };

// The rows depend on the current year, so they are built by a function. It runs while the tests
// are being registered, before a fixture object exists, hence the static call to CurrentYear.
std::vector<StoredTask> StoredTasks()
{
    const int year = EntryWindowFixture::CurrentYear();
    // Most rows hold something a control cannot show as stored: 10:07:31 is off the quarter hours,
    // year + 10 lies past the ten offered years that end at year + 9, and 150 is above the
    // slider's end of 100. The first row, with 9:45 next year, is the plain case.
    return {
        { "QuarterHourDeadline", 2, 40, LocalTime(year + 1, 3, 14, 9, 45), "Taxes", "2" },
        { "DeadlineWithSeconds", 3, 0, LocalTime(year, 6, 1, 10, 7, 31), "Seconds", "3" },
        { "DeadlineBeforeTheChoosersYears", 1, 100, LocalTime(2001, 5, 4, 10, 0), "Old", "1" },
        { "DeadlineAfterTheChoosersYears", 2, 10, LocalTime(year + 10, 1, 1, 0, 0), "Late", "2" },
        { "StatusAboveTheSlider", 1, 150, 0, "Overdone", "1" },
        { "MarkupAndAmpersand", 3, 55, 0, "<i>R&D</i> &amp; review\nsecond line", "3" },
        // Latin-1 bytes show as replacement characters, and go back as they were.
        { "NotUtf8", 2, 5, 0, "caf\xe9 cr\xe8me", "2", "caf\xef\xbf\xbd cr\xef\xbf\xbdme" },
    };
}

TEST_P(StoredTaskTest, UntouchedCloseAsksNothingAndWritesNothing)
{
    const StoredTask& stored = GetParam();
    MakeFolder("Tasks");
    std::vector<std::pair<std::string, std::string>> attributes {
        { "TASK:priority", TypedNumber<int32>("LONG", static_cast<int32>(stored.priority)) },
        { "TASK:status", TypedNumber<int16>("SHRT", static_cast<int16>(stored.status)) },
        { "TASK:summary", TypedText(stored.summary) },
        { "TASK:description", TypedText("Line & <b>bold</b>\n") },
        { "TASK:category", TypedText("Work") },
    };
    // Rows without a deadline leave the attribute out, so the check box must start unchecked and
    // the year menu disabled.
    if (stored.deadline != 0)
        attributes.push_back({ "TASK:deadline", TypedNumber<int32>("TIME", static_cast<int32>(stored.deadline)) });
    std::string path = MakeTaskFile(attributes);
    // Taken before the window opens, so a write made on loading would show up as well as one made
    // on closing.
    std::string before = Snapshot(path);

    TaskWindow* window = OpenTaskFile(path);
    EXPECT_EQ(Shown(window, "priority"), stored.shownPriority);
    EXPECT_EQ(Shown(window, "summary"), BString(stored.shownSummary ? stored.shownSummary : stored.summary.c_str()));
    EXPECT_TRUE(WaitForShown(window, "category_field", "Work"));
    EXPECT_EQ(Checked(window, "deadline"), stored.deadline != 0);
    EXPECT_EQ(fTester.IsShownEnabled(View(window, "year")), stored.deadline != 0);

    ASSERT_TRUE(CloseWithoutPrompt(window)) << "the window asked or did not close";
    EXPECT_EQ(ClosedCount(), 1);
    EXPECT_EQ(Snapshot(path), before);
}

// One edit in the description forces a real save, and the other fields must still come out as
// stored rather than as shown. A status of 150 must not become 100, and 10:07:31 must keep its 31
// seconds.
TEST_P(StoredTaskTest, ValuesTheUserLeftAloneSurviveAnEditElsewhere)
{
    const StoredTask& stored = GetParam();
    MakeFolder("Tasks");
    std::vector<std::pair<std::string, std::string>> attributes {
        { "TASK:priority", TypedNumber<int32>("LONG", static_cast<int32>(stored.priority)) },
        { "TASK:status", TypedNumber<int16>("SHRT", static_cast<int16>(stored.status)) },
        { "TASK:summary", TypedText(stored.summary) },
    };
    if (stored.deadline != 0)
        attributes.push_back({ "TASK:deadline", TypedNumber<int32>("TIME", static_cast<int32>(stored.deadline)) });
    std::string path = MakeTaskFile(attributes);

    TaskWindow* window = OpenTaskFile(path);
    ASSERT_TRUE(fTester.TypeText(View(window, "description"), "edited"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));

    // The file starts without a description, so the typed word is the whole value.
    EXPECT_EQ(Attr(path, "TASK:description"), TypedText("edited"));
    EXPECT_EQ(Attr(path, "TASK:summary"), TypedText(stored.summary));
    EXPECT_EQ(Attr(path, "TASK:status"), TypedNumber<int16>("SHRT", static_cast<int16>(stored.status)));
    EXPECT_EQ(Attr(path, "TASK:priority"), TypedNumber<int32>("LONG", static_cast<int32>(stored.priority)));
    // A task without a deadline must not gain one from being saved: the attribute has to stay
    // absent, which Attr reports as nullopt.
    if (stored.deadline != 0)
        EXPECT_EQ(Attr(path, "TASK:deadline"), TypedNumber<int32>("TIME", static_cast<int32>(stored.deadline)));
    else
        EXPECT_EQ(Attr(path, "TASK:deadline"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Tasks, StoredTaskTest, testing::ValuesIn(StoredTasks()),
    [](const testing::TestParamInfo<StoredTask>& info) { return std::string(info.param.name); });

class PriorityOutsideMenuTest : public TaskWindowTest, public testing::WithParamInterface<uint32> { };

// The menu shows "1" for a stored priority it lacks; left alone, the stored one stays, and only a
// priority the user picks replaces it.
TEST_P(PriorityOutsideMenuTest, ShowsOneAndKeepsTheStoredOneUntilAnotherIsPicked)
{
    MakeFolder("Tasks");
    // The cast keeps the bits: 0xffffffff is stored as -1, four bytes of ones. The same value
    // serves for the later comparison, so a change of even one byte is noticed.
    const std::string stored = TypedNumber<int32>("LONG", static_cast<int32>(GetParam()));
    std::string path = MakeTaskFile({ { "TASK:priority", stored }, { "TASK:summary", TypedText("before") } });
    const std::string before = Snapshot(path);

    TaskWindow* window = OpenTaskFile(path);
    EXPECT_EQ(Shown(window, "priority"), "1");
    ASSERT_TRUE(CloseWithoutPrompt(window)) << "the window asked or did not close";
    EXPECT_EQ(Snapshot(path), before);

    // The three openings build on one another in the same file: an untouched close, then an edit
    // elsewhere, then a choice in the menu itself.
    window = OpenTaskFile(path);
    ASSERT_TRUE(fTester.TypeText(View(window, "description"), "notes"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "TASK:description"), TypedText("notes"));
    EXPECT_EQ(Attr(path, "TASK:priority"), stored);

    window = OpenTaskFile(path);
    // 2 differs from the "1" on display, so the choice is a change both to the menu and to the
    // stored number.
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "priority"), "2"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "TASK:priority"), TypedNumber<int32>("LONG", 2));
}

// One value just below the menu, one just above its 3, and the largest that 32 bits hold.
INSTANTIATE_TEST_SUITE_P(Priorities, PriorityOutsideMenuTest, testing::Values(0u, 4u, 0xffffffffu));

TEST_F(TaskWindowTest, UncheckingTheDeadlineRemovesItFromTheFile)
{
    MakeFolder("Tasks");
    // 18:00 in the current year is a time the chooser can show exactly, so the date read back must
    // equal the stored one.
    const time_t deadline = LocalTime(CurrentYear(), 12, 24, 18, 0);
    std::string path = MakeTaskFile({ { "TASK:deadline", TypedNumber<int32>("TIME", static_cast<int32>(deadline)) },
        { "TASK:priority", TypedNumber<int32>("LONG", 2) } });
    TaskWindow* window = OpenTaskFile(path);
    EXPECT_EQ(ChooserDate(window), deadline);

    ASSERT_TRUE(fTester.Click(View(window, "deadline")));
    EXPECT_TRUE(fTester.WaitFor([&] { return !fTester.IsShownEnabled(View(window, "year")); }));
    EXPECT_EQ(ChooserDate(window), 0);

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    // Switching the deadline off has to remove the attribute; a stored 0 would fail here.
    EXPECT_EQ(Attr(path, "TASK:deadline"), std::nullopt);
}

TEST_F(TaskWindowTest, CheckingTheDeadlineStoresTheTimeTheWindowWasBuiltAt)
{
    MakeFolder("Tasks");
    for (const Moment& now : kMoments) {
        SCOPED_TRACE(now.name);
        // The clock must be set before the window is opened, because the chooser takes its
        // starting time when it is built.
        fClock.Set(now.when);
        // Removes the previous round's file, which by then holds a deadline. In the first round
        // there is nothing to remove, and the result is ignored.
        unlink(PathOf("Tasks/Groceries").c_str());
        std::string path = MakeTaskFile({ { "TASK:priority", TypedNumber<int32>("LONG", 1) } });
        TaskWindow* window = OpenTaskFile(path);
        // Built: the clock moving on does not move the shown time.
        fClock.Advance(3600);

        ASSERT_TRUE(fTester.Click(View(window, "deadline")));
        ASSERT_TRUE(fTester.WaitFor([&] { return fTester.IsShownEnabled(View(window, "year")); }));
        const time_t shown = ChooserDate(window);
        // Had the window read the clock at the click, the time would be 3600 seconds later and
        // this would fail.
        EXPECT_EQ(shown, QuarterHourOf(now.when));

        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
        EXPECT_EQ(Attr(path, "TASK:deadline"), TypedNumber<int32>("TIME", static_cast<int32>(shown)));
    }
}

TEST_F(TaskWindowTest, TogglingTheDeadlineTwiceLeavesAnUnshowableDeadlineAsStored)
{
    MakeFolder("Tasks");
    // Neither the minute and seconds of 10:07:31 nor the year 2001 is among the chooser's usual
    // choices, so what it shows can differ from what is stored.
    const time_t deadline = LocalTime(2001, 5, 4, 10, 7, 31);
    std::string path = MakeTaskFile({ { "TASK:deadline", TypedNumber<int32>("TIME", static_cast<int32>(deadline)) },
        { "TASK:priority", TypedNumber<int32>("LONG", 2) } });
    std::string before = Snapshot(path);
    TaskWindow* window = OpenTaskFile(path);
    // The shown time, not the stored one, is the reference: switching off and on must return to
    // this choice, and the window must then count the deadline as unchanged.
    const time_t shown = ChooserDate(window);

    ASSERT_TRUE(fTester.Click(View(window, "deadline")));
    // Waiting between the clicks makes sure the off state was really reached before the second
    // click switches the chooser on again.
    ASSERT_TRUE(fTester.WaitFor([&] { return !fTester.IsShownEnabled(View(window, "year")); }));
    ASSERT_TRUE(fTester.Click(View(window, "deadline")));
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.IsShownEnabled(View(window, "year")); }));
    EXPECT_EQ(ChooserDate(window), shown) << "the chooser keeps its choice while switched off";

    ASSERT_TRUE(CloseWithoutPrompt(window));
    EXPECT_EQ(Snapshot(path), before);
}

TEST_F(TaskWindowTest, ChangingAnUnshowableDeadlineStoresTheNewChoice)
{
    MakeFolder("Tasks");
    const int year = CurrentYear();
    std::string path = MakeTaskFile(
        { { "TASK:deadline", TypedNumber<int32>("TIME", static_cast<int32>(LocalTime(year, 2, 3, 10, 7, 31))) },
            { "TASK:priority", TypedNumber<int32>("LONG", 2) } });
    TaskWindow* window = OpenTaskFile(path);
    // Only the minute is picked, yet the whole shown time replaces the old one: 10:07:31 becomes
    // 10:30:00, so the odd seconds go too.
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "minute"), "30"));

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(
        Attr(path, "TASK:deadline"), TypedNumber<int32>("TIME", static_cast<int32>(LocalTime(year, 2, 3, 10, 30))));
}

// Years beyond the chooser's ten are offered too: a changed minute does not move the deadline into
// another year.
TEST_F(TaskWindowTest, ChangingTheMinuteOfADeadlineBeforeTheOfferedYearsKeepsItsYear)
{
    MakeFolder("Tasks");
    // Last year is just outside the ten years that start with the current one, so the menu has to
    // add it to show this deadline.
    const int year = CurrentYear() - 1;
    std::string path = MakeTaskFile(
        { { "TASK:deadline", TypedNumber<int32>("TIME", static_cast<int32>(LocalTime(year, 6, 7, 10, 0))) },
            { "TASK:priority", TypedNumber<int32>("LONG", 2) } });
    TaskWindow* window = OpenTaskFile(path);
    EXPECT_EQ(Shown(window, "year"), BString(std::to_string(year)));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "minute"), "45"));

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(
        Attr(path, "TASK:deadline"), TypedNumber<int32>("TIME", static_cast<int32>(LocalTime(year, 6, 7, 10, 45))));
}

// A deadline past 2038 is shown and changed as any other; changed, it is stored in 8 bytes, and
// moved back within 32 bits in 4 again.
TEST_F(TaskWindowTest, ADeadlinePast2038IsChangedAndStoredInTheWidthItNeeds)
{
    MakeFolder("Tasks");
    // Signed 32-bit seconds end in January 2038, so this date needs the 8-byte form. 2040 is a
    // leap year, so the 29th is a real day.
    const time_t stored = LocalTime(2040, 2, 29, 10, 0);
    std::string path = MakeTaskFile({ { "TASK:deadline", TypedNumber<int64>("TIME", static_cast<int64>(stored)) },
        { "TASK:priority", TypedNumber<int32>("LONG", 2) } });
    TaskWindow* window = OpenTaskFile(path);
    EXPECT_EQ(Shown(window, "year"), "2040");
    EXPECT_EQ(Shown(window, "day"), "29");
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "minute"), "45"));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(
        Attr(path, "TASK:deadline"), TypedNumber<int64>("TIME", static_cast<int64>(LocalTime(2040, 2, 29, 10, 45))));

    // The last offered year, next to 2040 in the menu: within 32 bits until 2029.
    const int year = CurrentYear() + 9;
    // From 2038 on, the picked year may no longer fit 32 bits, and the second half would prove
    // nothing. With 2026 as the current year the pick is 2035 and the test goes on; with 2029 it
    // is 2038 and the test ends here.
    if (year > 2037)
        return;
    window = OpenTaskFile(path);
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "year"), std::to_string(year).c_str()));
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    // The day stays 29 when the year changes. In 2035, which has no such day, it becomes 1 March;
    // in 2036 it stays 29 February, one day of 24 hours earlier, hence the subtraction.
    const time_t back = LocalTime(year, 3, 1, 10, 45) - (IsLeapYear(year) ? 24 * 3600 : 0);
    EXPECT_EQ(Attr(path, "TASK:deadline"), TypedNumber<int32>("TIME", static_cast<int32>(back)))
        << "29 February carries into 1 March in a year without it";
}

// A save that fails keeps the window open with the edits and says where and why.
TEST_F(TaskWindowTest, SaveThatFailsNamesItsFileAndKeepsTheWindowOpenWithTheEdits)
{
    // The kind folder's place is taken by a file: no folder can be made there.
    {
        // Creates an empty file, which the stream closes at the end of the block.
        std::ofstream blocker(PathOf("Tasks"));
    }
    Task* task = new Task();
    // The entry is saved under its id, so the path expected in the message is worked out before
    // the window receives the task.
    const std::string path = PathOf("Tasks/" + task->GetId().Std());
    TaskWindow* window = OpenTask(task);
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "Keep me"));

    ASSERT_NE(CloseAndWaitForPrompt(window), nullptr);
    ASSERT_TRUE(fTester.PressAlertButton("Save"));
    BWindow* failure = fTester.WaitForWindow("Not saved");
    ASSERT_NE(failure, nullptr) << "the failure was not reported";
    std::vector<BString> texts = AlertTexts(failure);
    ASSERT_EQ(texts.size(), 2u);
    // The escaped bytes are the UTF-8 curly quotes around the path. The reason follows the colon
    // and is checked separately below.
    EXPECT_NE(texts[0].Std().find("could not be saved to \xE2\x80\x9C" + path + "\xE2\x80\x9D: "), std::string::npos)
        << texts[0].String();
    EXPECT_NE(texts[0].Std().find("taken by a file"), std::string::npos) << texts[0].String();
    EXPECT_EQ(texts[1], "OK");
    ASSERT_TRUE(fTester.PressAlertButton("OK"));
    ASSERT_TRUE(fTester.WaitForWindowClosed(failure));

    EXPECT_TRUE(fTester.IsShown(window));
    EXPECT_EQ(Shown(window, "summary"), "Keep me");
    // No closing may be posted for a save that failed, or the edits would be given up while the
    // window still holds them.
    EXPECT_EQ(ClosedCount(), 0);

    // Once the place is free, the next attempt asks again, makes the folder and saves.
    ASSERT_EQ(unlink(PathOf("Tasks").c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(ClosedCount(), 1);
    std::vector<std::string> files = FilesIn("Tasks");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(Attr(files[0], "TASK:summary"), TypedText("Keep me"));
}

TEST_F(TaskWindowTest, DescriptionBeyondTheAttributeSpaceKeepsTheWindowOpen)
{
    MakeFolder("Tasks");
    struct statfs info;
    ASSERT_EQ(statfs(PathOf("Tasks").c_str(), &info), 0);
    // 4,100 bytes: more than ext4's one block for all attributes of a file can hold; 70,000: more than
    // the kernel takes for one value on any file system.
    for (size_t size : { size_t(4100), size_t(70000) }) {
        SCOPED_TRACE(size);
        // Only the smaller size depends on the file system, so other systems skip it and still run
        // the 70,000-byte round.
        if (size == 4100 && info.f_type != kExt4Magic) {
            std::printf("[ STEP ] 4100 bytes: needs ext4, where all attributes of a file share one 4 KiB block\n");
            continue;
        }
        // The rounds share one count, so each compares with its own starting value instead of a
        // fixed number.
        const int closed = ClosedCount();
        Task* task = new Task();
        // The task starts ten bytes short and the typed digits complete it: 4090 + 10 = 4100. All
        // characters are one byte long, so the length shown in the window equals the size in
        // bytes.
        task->SetDescription(BString(std::string(size - 10, 'x').c_str()));
        TaskWindow* window = OpenTask(task);
        ASSERT_TRUE(fTester.TypeText(View(window, "description"), "0123456789"));

        ASSERT_NE(CloseAndWaitForPrompt(window), nullptr);
        ASSERT_TRUE(fTester.PressAlertButton("Save"));
        BWindow* failure = fTester.WaitForWindow("Not saved");
        ASSERT_NE(failure, nullptr) << "the failure was not reported";
        std::vector<BString> texts = AlertTexts(failure);
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts[0].Std().find("longer than the file system can keep"), std::string::npos) << texts[0].String();
        if (size == 4100) {
            EXPECT_NE(texts[0].Std().find("about " + std::to_string(info.f_bsize) + " bytes"), std::string::npos)
                << "the room that fits: " << texts[0].String();
        }
        // Linux can report attributes that do not fit with the same error as a full disk, ENOSPC,
        // so the message has to tell the two apart.
        EXPECT_EQ(texts[0].Std().find("disk is full"), std::string::npos) << "the disk has room: " << texts[0].String();
        ASSERT_TRUE(fTester.PressAlertButton("OK"));

        EXPECT_TRUE(fTester.IsShown(window));
        EXPECT_EQ(Shown(window, "description").Length(), static_cast<int32>(size));
        EXPECT_EQ(ClosedCount(), closed);
        EXPECT_TRUE(FilesIn("Tasks").empty()) << "no half-written entry is left";

        // The user gives up on it: the prompt comes again.
        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Don't Save"));
        EXPECT_EQ(ClosedCount(), closed + 1);
    }
}

// A key on the focused slider, and the status it leaves from a stored 50.
struct SliderKey {
    const char* name;
    uint32 key;
    // Arrow keys move by 10, so 50 becomes 60 or 40; End and Home go to the limits, 100 and 0.
    int16 status;
    friend void PrintTo(const SliderKey& row, std::ostream* out) { *out << row.name; }
};

class SliderKeyTest : public TaskWindowTest, public testing::WithParamInterface<SliderKey> { };

TEST_P(SliderKeyTest, KeyMovesTheStatusThatReachesTheFile)
{
    MakeFolder("Tasks");
    std::string path = MakeTaskFile(
        { { "TASK:priority", TypedNumber<int32>("LONG", 1) }, { "TASK:status", TypedNumber<int16>("SHRT", 50) } });
    TaskWindow* window = OpenTaskFile(path);
    // Tab from the summary, the first control, past the deadline and its alarm brings the focus to the
    // slider.
    ASSERT_TRUE(fTester.Click(View(window, "summary")));
    ASSERT_TRUE(fTester.PressKey(window, B_TAB));
    // Each Tab is followed by a wait for the next control, so the keys cannot run ahead of the
    // focus, and a changed tab order fails at the step where it differs.
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, "deadline")); }));
    ASSERT_TRUE(fTester.PressKey(window, B_TAB));
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, "alarm")); }));
    ASSERT_TRUE(fTester.PressKey(window, B_TAB));
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, "status_slider")); }));
    ASSERT_TRUE(fTester.PressKey(window, GetParam().key));
    // The slider handles the key in the window's thread, so its value is polled until it matches.
    // On failure the value it stopped at is printed.
    EXPECT_TRUE(fTester.WaitFor([&] { return SliderValue(window) == GetParam().status; })) << SliderValue(window);

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(Attr(path, "TASK:status"), TypedNumber<int16>("SHRT", GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(Keys, SliderKeyTest,
    testing::Values(SliderKey { "Right", B_RIGHT_ARROW, 60 }, SliderKey { "Left", B_LEFT_ARROW, 40 },
        SliderKey { "End", B_END, 100 }, SliderKey { "Home", B_HOME, 0 }),
    [](const testing::TestParamInfo<SliderKey>& info) { return std::string(info.param.name); });

TEST_F(TaskWindowTest, SecondCloseWhileThePromptIsUpPostsNoSecondClosing)
{
    MakeFolder("Tasks");
    TaskWindow* window = OpenTask(new Task());
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), "Call Bob"));
    ASSERT_NE(CloseAndWaitForPrompt(window), nullptr);
    // The second request arrives while the first still waits for its answer. It must neither
    // dismiss the prompt nor lead to another closing or another file once Save is pressed.
    ASSERT_TRUE(fTester.CloseWindow(window));
    ASSERT_TRUE(fTester.PressAlertButton("Save"));
    ASSERT_TRUE(fTester.WaitForWindowClosed(window));
    EXPECT_EQ(ClosedCount(), 1);
    EXPECT_EQ(FilesIn("Tasks").size(), 1u);
}

TEST_F(TaskWindowTest, TitleIsTaskWhateverTheSummary)
{
    MakeFolder("Tasks");
    // A summary that could pass for a window title itself: it must appear in its field and leave
    // the title alone.
    std::string path = MakeTaskFile({ { "TASK:summary", TypedText("Appointment") } });
    TaskWindow* window = OpenTaskFile(path);
    EXPECT_EQ(fTester.WindowTitle(window), "Task");
    EXPECT_EQ(Shown(window, "summary"), "Appointment");
}

} // namespace
