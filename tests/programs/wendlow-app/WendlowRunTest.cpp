/*
 * Runs the whole application from a command line and checks which window opens, when the
 * application quits and what it leaves on disk. A test body runs in two processes: the half under
 * !InApplication() prepares files, calls RunAsApplication and then inspects the folder, while the
 * other half passes RunApplication a lambda that plays the user. The halves share no variables,
 * only the case's folder and the command line. The parameterised tests take their arguments or
 * files, and the window to expect, from tables of rows.
 */
#include "editors/MessageCodes.h"
#include "tests/programs/wendlow-app/ApplicationCase.h"
#include "tests/support/Files.h"
#include "tests/support/Xattr.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Texts = std::vector<BString>;

const char* const kLaunchAlertText
    = "Wendlow is not meant to be run by itself, try running one of the New <Entry> scripts.";

// The settings file as the next run reads it: a flattened message.
std::optional<BMessage> ReadSettings(const std::string& path)
{
    // A missing file and bytes that do not unflatten both give nullopt, so a caller learns that
    // there are no usable settings but not why.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string flat = bytes.str();
    BMessage settings;
    if (settings.Unflatten(flat.data(), static_cast<ssize_t>(flat.size())) != B_OK)
        return std::nullopt;
    return settings;
}

Texts StringsOf(const BMessage& message, const char* field)
{
    Texts strings;
    BString value;
    // Walks the values of the field by index until the first lookup fails. A field that is absent
    // gives an empty list, and repeated values are kept, so comparing with a one-element list also
    // catches a duplicate.
    for (int32 i = 0; message.FindString(field, i, &value) == B_OK; i++)
        strings.push_back(value);
    return strings;
}

class WendlowRunTest : public ApplicationCase {
protected:
    // The launch alert is up alone; "Doh!" takes it away, and the application goes on without a window.
    void DismissLaunchAlert()
    {
        // The steps run in this order because the ping is posted after the alert has closed: its
        // answer shows that the application thread is handling messages again and has not quit.
        // The titles are read last, to show that no window came up in the alert's place.
        BWindow* alert = User().WaitForWindow("Info");
        ASSERT_NE(alert, nullptr) << "no launch alert";
        EXPECT_EQ(ShownTitles(), Texts { "Info" });
        ASSERT_TRUE(User().PressAlertButton("Doh!"));
        ASSERT_TRUE(User().WaitForWindowClosed(alert));
        EXPECT_TRUE(Ping()) << "the application goes on after the alert";
        EXPECT_EQ(ShownTitles(), Texts {});
    }
};

TEST_F(WendlowRunTest, AloneItWarnsOnceAndRunsOnWithoutWindowUntilTheSystemAsksItToQuit)
{
    // Runs in the test program. The settings can be read only after RunAsApplication returns, when
    // the application has ended. The file must exist even though nothing was saved, but without a
    // "categories" field.
    if (!InApplication()) {
        RunAsApplication({});
        auto settings = ReadSettings(SettingsPath());
        ASSERT_TRUE(settings.has_value()) << "the application ended through its destructor";
        EXPECT_FALSE(settings->HasName("categories"));
        return;
    }
    RunApplication([&] {
        BWindow* window = User().WaitForWindow("Info");
        ASSERT_NE(window, nullptr);
        // The alert's text and type are read while it is still up, before DismissLaunchAlert
        // presses its button; the pointer must not be used after that.
        BAlert* alert = dynamic_cast<BAlert*>(window);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(AlertTexts(alert), (Texts { kLaunchAlertText, "Doh!" }));
        EXPECT_EQ(alert->Type(), B_INFO_ALERT);
        DismissLaunchAlert();

        // No entry window was opened, so no closing window will end the application here. The quit
        // has to be asked for.
        EXPECT_EQ(PostToApplication(B_QUIT_REQUESTED), B_OK);
        EXPECT_TRUE(WaitForQuit());
    });
}

// Escape takes the launch alert away as "Doh!" does.
TEST_F(WendlowRunTest, EscapeDismissesTheLaunchAlert)
{
    if (!InApplication()) {
        RunAsApplication({});
        return;
    }
    RunApplication([&] {
        BWindow* alert = User().WaitForWindow("Info");
        ASSERT_NE(alert, nullptr) << "no launch alert";
        // Finding the alert by its title does not mean that it is the active window yet. The key
        // is sent only once it is, so that a failure here is told apart from an Escape that does
        // nothing.
        ASSERT_TRUE(User().WaitFor([&] { return alert->IsActive(); })) << "the alert is not the active window";
        ASSERT_TRUE(User().PressKey(alert, B_ESCAPE));
        ASSERT_TRUE(User().WaitForWindowClosed(alert));
        EXPECT_TRUE(Ping()) << "the application goes on after the alert";
        EXPECT_EQ(PostToApplication(B_QUIT_REQUESTED), B_OK);
        EXPECT_TRUE(WaitForQuit());
    });
}

// One command line and what it should open. The name becomes the last part of the test's name, so
// it must be unique in its table and hold only letters, digits and underscores. It also reaches
// GTEST_FILTER, which is how the application process picks the same row.
struct ArgumentsRow {
    const char* name;
    std::vector<std::string> arguments;
    // The title of the window it opens; null for none, and the alert.
    const char* window;
};

// The argument must match a kind exactly: a capital letter, an extra character or a plural is
// enough for the alert. Two arguments that would each be good alone are refused together.
const ArgumentsRow kArgumentsRows[] = {
    { "task", { "task" }, "Task" },
    { "appointment", { "appointment" }, "Appointment" },
    { "capitalised", { "Task" }, nullptr },
    { "upper_case", { "TASK" }, nullptr },
    { "one_character_more", { "task2" }, nullptr },
    { "plural", { "appointments" }, nullptr },
    { "empty", { "" }, nullptr },
    { "two_arguments", { "task", "appointment" }, nullptr },
};

// GoogleTest finds this by the type of its argument and prints the row's name in reports, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ArgumentsRow& row, std::ostream* out)
{
    *out << row.name;
}

class WendlowArgumentsTest : public WendlowRunTest, public testing::WithParamInterface<ArgumentsRow> { };

TEST_P(WendlowArgumentsTest, OpensTheWindowOfTheOneArgumentNamingAKindElseWarns)
{
    // Both processes see the same row, since the application is started with a filter that names
    // this one case with its parameter.
    const ArgumentsRow& row = GetParam();
    if (!InApplication()) {
        MakeFolder("Tasks");
        MakeFolder("Appointments");
        RunAsApplication(row.arguments);
        // A window that was opened and closed without saving must leave no file behind, nor may a
        // refused argument create one.
        EXPECT_EQ(FilesIn("Tasks"), std::vector<std::string> {});
        EXPECT_EQ(FilesIn("Appointments"), std::vector<std::string> {});
        return;
    }
    RunApplication([&] {
        if (row.window == nullptr) {
            DismissLaunchAlert();
            // Nothing asks the application to quit here: when the lambda returns, RunApplication
            // posts the quit request and checks that it is obeyed.
            return;
        }
        BWindow* window = User().WaitForWindow(row.window);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(Ping()) << "no alert holds the application up";
        EXPECT_EQ(ShownTitles(), Texts { row.window });
        EXPECT_EQ(Shown(window, "summary"), "") << "a new entry";
        // A new entry's window asks to be saved even when untouched. CloseEntryWindow answers
        // "Don't Save", which is why the folders are still empty when the test program looks.
        ASSERT_TRUE(CloseEntryWindow(window));
        EXPECT_TRUE(WaitForQuit()) << "its one entry window has closed";
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, WendlowArgumentsTest, testing::ValuesIn(kArgumentsRows),
    [](const testing::TestParamInfo<ArgumentsRow>& info) { return std::string(info.param.name); });

// One path given after --open, and how to prepare it. The path is relative to the case's folder,
// which is also the folder the application is started in.
struct RefsFile {
    std::string path;
    // Empty for none.
    std::string type;
    // The attribute's name without the "user." prefix, as MakeFile takes it. Empty when the file
    // gets no summary.
    std::string summaryAttribute;
    std::string summary;
    // Makes a folder at the path instead of a file; it can still be given a MIME type.
    bool folder = false;
    // Leaves the path on the command line but creates nothing there.
    bool missing = false;
};

// A set of files to open and the outcome. When the window is null the launch alert is expected,
// and the summary is not looked at.
struct RefsRow {
    const char* name;
    std::vector<RefsFile> files;
    const char* window;
    const char* summary;
};

// Only the first path counts. With Tasks/First, Appointments/Second and Tasks/Third, one "Task"
// window showing "First" is expected; with notes.txt ahead of a task, the task is not looked for
// and the alert comes up. The type is compared exactly, so "TEXT/TASK" and "text/tasks" do not
// count as a task's. The last row passes an empty path.
const RefsRow kRefsRows[] = {
    { "three_entries_open_the_first_only",
        {
            { "Tasks/First", "text/task", "TASK:summary", "First" },
            { "Appointments/Second", "text/appointment", "APPOINTMENT:summary", "Second" },
            { "Tasks/Third", "text/task", "TASK:summary", "Third" },
        },
        "Task", "First" },
    { "appointment_first",
        {
            { "Appointments/Meeting", "text/appointment", "APPOINTMENT:summary", "Meeting" },
            { "Tasks/Later", "text/task", "TASK:summary", "Later" },
        },
        "Appointment", "Meeting" },
    { "the_type_decides_not_the_folder", { { "Appointments/Trick", "text/task", "TASK:summary", "Trick" } }, "Task",
        "Trick" },
    { "plain_text_first_hides_the_task_after_it",
        {
            { "notes.txt", "", "", "" },
            { "Tasks/Later", "text/task", "TASK:summary", "Later" },
        },
        nullptr, nullptr },
    { "another_type", { { "photo.png", "image/png", "", "" } }, nullptr, nullptr },
    { "type_in_another_case", { { "Tasks/Shouting", "TEXT/TASK", "TASK:summary", "Shouting" } }, nullptr, nullptr },
    { "type_longer_by_a_character", { { "Tasks/Many", "text/tasks", "TASK:summary", "Many" } }, nullptr, nullptr },
    { "folder_typed_as_a_task", { { "Tasks/Folder", "text/task", "", "", true } }, nullptr, nullptr },
    { "missing_file", { { "Tasks/Gone", "", "", "", false, true } }, nullptr, nullptr },
    { "no_reference", { { "", "", "", "", false, true } }, nullptr, nullptr },
};

void PrintTo(const RefsRow& row, std::ostream* out)
{
    *out << row.name;
}

class WendlowRefsTest : public WendlowRunTest, public testing::WithParamInterface<RefsRow> { };

TEST_P(WendlowRefsTest, OpensTheFirstFileByItsTypeElseWarns)
{
    const RefsRow& row = GetParam();
    if (!InApplication()) {
        MakeFolder("Tasks");
        MakeFolder("Appointments");
        std::vector<std::string> arguments = { "--open" };
        // The path and state of what was created, taken before the run and compared after it, to
        // show that opening an entry or refusing one changes nothing on disk.
        std::vector<std::pair<std::string, std::string>> before;
        for (const RefsFile& file : row.files) {
            arguments.push_back(file.path);
            // The path has already been added to the arguments. There is nothing on disk to take a
            // snapshot of.
            if (file.missing)
                continue;
            if (file.folder) {
                MakeFolder(file.path);
                if (!file.type.empty()) {
                    // MakeFile writes only plain files, so a folder's type is set directly, and
                    // here the attribute needs its full name with "user.".
                    EXPECT_TRUE(SetXattr(PathOf(file.path), "user.mime_type", file.type));
                }
            } else {
                std::vector<std::pair<std::string, std::string>> attributes;
                if (!file.summaryAttribute.empty())
                    attributes.push_back({ file.summaryAttribute, TypedText(file.summary) });
                MakeFile(file.path, file.type, attributes);
            }
            // Taken after the type and the summary are set, so that the preparation itself does
            // not show up as a change.
            before.push_back({ PathOf(file.path), FileSnapshot(PathOf(file.path)) });
        }
        RunAsApplication(arguments);
        for (const auto& [path, snapshot] : before)
            EXPECT_EQ(FileSnapshot(path), snapshot) << path << " is left as it was";
        return;
    }
    RunApplication([&] {
        if (row.window == nullptr) {
            DismissLaunchAlert();
            return;
        }
        BWindow* window = User().WaitForWindow(row.window);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Shown(window, "summary"), row.summary);
        EXPECT_TRUE(Ping()) << "no alert holds the application up";
        EXPECT_EQ(ShownTitles(), Texts { row.window }) << "one window, of the first file";
        ASSERT_TRUE(CloseEntryWindow(window));
        EXPECT_TRUE(WaitForQuit()) << "its one entry window has closed";
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, WendlowRefsTest, testing::ValuesIn(kRefsRows),
    [](const testing::TestParamInfo<RefsRow>& info) { return std::string(info.param.name); });

TEST_F(WendlowRunTest, UntouchedEntryClosesWithoutAskingAndTheApplicationEndsWritingItsSettings)
{
    // The entry already has values for these controls. In a new entry the controls set defaults
    // that the record lacks, which counts as a change and brings up the save prompt; this test
    // needs a window that closes without one.
    const std::vector<std::pair<std::string, std::string>> attributes = {
        { "TASK:priority", TypedNumber<int32>("LONG", 2) },
        { "TASK:status", TypedNumber<int16>("SHRT", 50) },
        { "TASK:summary", TypedText("Groceries") },
        { "TASK:description", TypedText("milk, eggs") },
        { "TASK:category", TypedText("Home") },
    };
    if (!InApplication()) {
        MakeFolder("Tasks");
        std::string path = MakeFile("Tasks/Groceries", "text/task", attributes);
        std::string before = FileSnapshot(path);
        // Makes sure that the settings found after the run were written by it.
        ASSERT_EQ(access(SettingsPath().c_str(), F_OK), -1) << "no settings before the first run";

        RunAsApplication({ "--open", path });
        EXPECT_EQ(FileSnapshot(path), before) << "nothing is written to an untouched entry";
        auto settings = ReadSettings(SettingsPath());
        ASSERT_TRUE(settings.has_value()) << "the destructor writes the settings";
        EXPECT_FALSE(settings->HasName("categories")) << "an entry that was not saved registers nothing";
        return;
    }
    RunApplication([&] {
        BWindow* window = User().WaitForWindow("Task");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(Shown(window, "summary"), "Groceries");
        // Closed with User().CloseWindow and not with CloseEntryWindow, which would answer a
        // prompt and so hide that one came up.
        ASSERT_TRUE(User().CloseWindow(window));
        // The last entry window takes the application and its display with it, so the closing
        // itself may no longer be visible. WaitForWindowGone accepts the quit as well.
        EXPECT_TRUE(WaitForWindowGone(window)) << "it closes without a prompt";
        EXPECT_TRUE(WaitForQuit()) << "the last entry window has closed";
    });
}

TEST_F(WendlowRunTest, NewTaskSavedAtCloseLandsInTheWorkingFolderAndItsCategoryInTheSettings)
{
    if (!InApplication()) {
        MakeFolder("Tasks");
        RunAsApplication({ "task" });
        // The launch names no file, only a kind. The new entry must appear in the Tasks folder
        // under the folder the application was started in, and there must be exactly one.
        std::vector<std::string> files = FilesIn("Tasks");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(GetXattr(files[0], "user.mime_type"), "text/task");
        EXPECT_EQ(GetXattr(files[0], "user.TASK:summary"), TypedText("Buy milk"));
        EXPECT_EQ(GetXattr(files[0], "user.TASK:category"), TypedText("Home"));
        auto settings = ReadSettings(SettingsPath());
        ASSERT_TRUE(settings.has_value());
        // Saving registers the entry's category, and the settings written at the end carry it: one
        // value, "Home", with no others beside it.
        EXPECT_EQ(StringsOf(*settings, "categories"), Texts { "Home" });
        return;
    }
    RunApplication([&] {
        BWindow* window = User().WaitForWindow("Task");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(User().TypeText(User().FindView(window, "summary"), "Buy milk"));
        // The text goes into "category_field"; the view named "category" is the menu, from which
        // another test chooses <Edit Categories>.
        ASSERT_TRUE(User().TypeText(User().FindView(window, "category_field"), "Home"));
        ASSERT_TRUE(User().CloseWindow(window));
        ASSERT_NE(User().WaitForWindow("Save"), nullptr);
        ASSERT_TRUE(User().PressAlertButton("Save"));
        // Waits for the quit and not for the window: saving closes the only entry window, and the
        // display may stop before its closing can be seen.
        EXPECT_TRUE(WaitForQuit());
    });
}

TEST_F(WendlowRunTest, CategoriesWindowLeftOpenDoesNotKeepTheApplication)
{
    if (!InApplication()) {
        RunAsApplication({ "task" });
        return;
    }
    RunApplication([&] {
        BWindow* window = User().WaitForWindow("Task");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(User().ChooseMenuItem(User().FindView(window, "category"), "<Edit Categories>"));
        BWindow* categories = User().WaitForWindow("Categories");
        ASSERT_NE(categories, nullptr);
        // Only the task's window is closed. The categories window is still up at this point, and
        // the application must end regardless.
        ASSERT_TRUE(CloseEntryWindow(window));
        EXPECT_TRUE(WaitForQuit()) << "only entry windows are counted";
    });
}

TEST_F(WendlowRunTest, ApplicationQuitsOnlyWhenItsLastEntryWindowHasClosed)
{
    if (!InApplication()) {
        RunAsApplication({ "task" });
        return;
    }
    RunApplication([&] {
        BWindow* task = User().WaitForWindow("Task");
        ASSERT_NE(task, nullptr);
        // Posts a launch message straight to the running application, without a second process.
        // From here on two entry windows are open.
        ASSERT_EQ(Launch({ "appointment" }), B_OK);
        BWindow* appointment = User().WaitForWindow("Appointment");
        ASSERT_NE(appointment, nullptr);

        // A close cancelled at the prompt reports nothing.
        ASSERT_TRUE(User().TypeText(User().FindView(task, "summary"), "Call back"));
        // The cancelled close comes while both windows are open. If it were counted, one window
        // would be left in the count, the appointment's real closing would bring it to zero, and
        // the application would quit with the task still open. The ping after that closing would
        // then fail.
        ASSERT_TRUE(User().CloseWindow(task));
        ASSERT_NE(User().WaitForWindow("Save"), nullptr);
        ASSERT_TRUE(User().PressAlertButton("Cancel"));
        ASSERT_TRUE(User().WaitForWindowClosed("Save"));

        ASSERT_TRUE(CloseEntryWindow(appointment));
        EXPECT_TRUE(Ping()) << "one entry window is still open";
        EXPECT_EQ(ShownTitles(), Texts { "Task" });

        // The typed summary is still unsaved, so the prompt comes up again; this time it is
        // answered with "Don't Save" and the window closes.
        ASSERT_TRUE(CloseEntryWindow(task));
        EXPECT_TRUE(WaitForQuit());
    });
}

TEST_F(WendlowRunTest, ClosingReportedWithNoWindowOpenDoesNotUpsetTheCount)
{
    if (!InApplication()) {
        RunAsApplication({});
        return;
    }
    RunApplication([&] {
        DismissLaunchAlert();
        // Reports a closing that no window made, while the count is zero. If the count went to -1,
        // opening the task below would only bring it back to 0, and the task's closing would not
        // be recognised as the last. The quit at the end shows that the count was left alone.
        ASSERT_EQ(PostToApplication(MSG_ENTRY_WINDOW_CLOSED), B_OK);
        EXPECT_TRUE(Ping()) << "no window was open: nothing to quit for";

        ASSERT_EQ(Launch({ "task" }), B_OK);
        BWindow* window = User().WaitForWindow("Task");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(CloseEntryWindow(window));
        EXPECT_TRUE(WaitForQuit()) << "its one entry window has closed";
    });
}

// A later launch that the instance has taken while the closing of its last entry window still waits in
// the queue: the quit is put off for it, and the application ends once nothing is left open.
struct LastCloseRow {
    // Also the parameter's name in the test's full name, under the same limits as in ArgumentsRow.
    const char* name;
    std::vector<std::string> arguments;
    // The title of the window the launch opens; null for none.
    const char* window;
};

// Only the first row gives the application a window to stay for. The others carry nothing to open,
// so the delayed quit must still happen after them.
const LastCloseRow kLastCloseRows[] = {
    { "task", { "task" }, "Task" },
    { "unknown_argument", { "bogus" }, nullptr },
    { "no_argument", {}, nullptr },
    { "plain_file", { "--open", "notes.txt" }, nullptr },
};

void PrintTo(const LastCloseRow& row, std::ostream* out)
{
    *out << row.name;
}

class WendlowLastCloseTest : public WendlowRunTest, public testing::WithParamInterface<LastCloseRow> { };

TEST_P(WendlowLastCloseTest, LaunchTakenAsTheLastWindowClosesOpensItsWindowOrTheApplicationEnds)
{
    const LastCloseRow& row = GetParam();
    if (!InApplication()) {
        // Only the "plain_file" row uses this file, but it is made for the others too.
        MakeFile("notes.txt", "text/plain");
        RunAsApplication({ "task" });
        return;
    }
    RunApplication([&] {
        BWindow* first = User().WaitForWindow("Task");
        ASSERT_NE(first, nullptr);
        // The order of these steps makes the case. With the application thread held first, the
        // report of the closed window waits in the queue while the later launch is handed over.
        // Closing before holding would let the application quit before the launch reached it.
        ASSERT_TRUE(HoldApplication());
        ASSERT_TRUE(CloseEntryWindow(first));
        // PathOf("") is the case's own folder, so the relative "notes.txt" is found there. The
        // program must end with status 0 while the application thread is still held, so the
        // hand-over may not wait for that thread.
        TestProcess::Outcome later = RunProgram(row.arguments, PathOf(""));
        EXPECT_FALSE(later.timedOut);
        EXPECT_EQ(later.status, 0) << "handed over: " << later.err;
        ReleaseApplication();
        // For rows without a window the test goes straight on to wait for the quit. No alert is
        // dismissed, so one that held the application up would make that wait fail.
        if (row.window != nullptr) {
            BWindow* window = User().WaitForWindow(row.window);
            ASSERT_NE(window, nullptr) << "the launch is delivered";
            EXPECT_TRUE(Ping()) << "its window keeps the application";
            ASSERT_TRUE(CloseEntryWindow(window));
        }
        EXPECT_TRUE(WaitForQuit()) << "no window is left open";
    });
}

INSTANTIATE_TEST_SUITE_P(Rows, WendlowLastCloseTest, testing::ValuesIn(kLastCloseRows),
    [](const testing::TestParamInfo<LastCloseRow>& info) { return std::string(info.param.name); });

// Each launch's new entry goes under the folder that launch was started in, whoever started the
// instance; a kind folder that is not there yet is made by the first save.
TEST_F(WendlowRunTest, LaterLaunchesFromAnotherFolderOpenWindowsHereAndTheirEntriesLandThere)
{
    // Only "elsewhere" itself is made. The kind folders inside it and beside it are left for the
    // saves to create.
    if (!InApplication()) {
        MakeFolder("elsewhere");
        RunAsApplication({ "task" });
        std::vector<std::string> appointments = FilesIn("elsewhere/Appointments");
        ASSERT_EQ(appointments.size(), 1u) << "the later launch's folder decides";
        EXPECT_EQ(GetXattr(appointments[0], "user.APPOINTMENT:summary"), TypedText("Standup"));
        // FilesIn gives an empty list for a folder that does not exist too, so this holds whether
        // or not the folder was made.
        EXPECT_EQ(FilesIn("Appointments"), std::vector<std::string> {});
        std::vector<std::string> tasks = FilesIn("Tasks");
        ASSERT_EQ(tasks.size(), 1u) << "the first launch's folder is the instance's own";
        EXPECT_EQ(GetXattr(tasks[0], "user.TASK:summary"), TypedText("Here"));
        // The task opened from "elsewhere" is closed without saving below, so nothing may be
        // written there.
        EXPECT_EQ(FilesIn("elsewhere/Tasks"), std::vector<std::string> {});
        return;
    }
    RunApplication([&] {
        BWindow* first = User().WaitForWindow("Task");
        ASSERT_NE(first, nullptr);
        const std::string elsewhere = PathOf("elsewhere");
        // The launches run one after the other, each to its end, as separate processes started in
        // "elsewhere".
        for (const char* kind : { "appointment", "task" }) {
            TestProcess::Outcome later = RunProgram({ kind }, elsewhere);
            EXPECT_FALSE(later.timedOut);
            EXPECT_EQ(later.status, 0) << later.err;
            EXPECT_EQ(later.out + later.err, "") << "the later launch hands over and ends quietly";
        }
        BWindow* appointment = User().WaitForWindow("Appointment");
        ASSERT_NE(appointment, nullptr);
        // Waiting for the title "Task" would be met at once by the first window, so the test waits
        // for the number of windows: the first task, the appointment and the second task.
        ASSERT_TRUE(User().WaitFor([&] { return ShownTitles().size() == 3; }));
        EXPECT_TRUE(Ping());
        BWindow* later = nullptr;
        // Both task windows have the same title. The later one is told apart by not being the
        // window found at the start.
        for (BWindow* window : User().ShownWindows()) {
            if (User().WindowTitle(window) == "Task" && window != first)
                later = window;
        }
        ASSERT_NE(later, nullptr) << "no alert, two tasks and an appointment";

        // Saves one entry from each launch folder. The second task stays open meanwhile, which
        // keeps the application and its display running, so the closing of both windows can be
        // waited for.
        for (auto [window, summary] : { std::pair { appointment, "Standup" }, std::pair { first, "Here" } }) {
            ASSERT_TRUE(User().TypeText(User().FindView(window, "summary"), summary));
            ASSERT_TRUE(User().CloseWindow(window));
            ASSERT_NE(User().WaitForWindow("Save"), nullptr);
            ASSERT_TRUE(User().PressAlertButton("Save"));
            ASSERT_TRUE(User().WaitForWindowClosed(window)) << summary;
        }
        EXPECT_TRUE(Ping()) << "one of three windows is still open";
        ASSERT_TRUE(CloseEntryWindow(later));
        EXPECT_TRUE(WaitForQuit());
    });
}

// Lets the first open of a file through and refuses every later one, through fanotify's permission
// events (which need CAP_SYS_ADMIN).
class OpenGate {
public:
    // Must be called before the file is opened by the process under test. On failure it returns at
    // once, so errno still tells the caller what went wrong, and the destructor closes what was
    // already set up. The thread is started last, so a failed call leaves none running.
    bool Watch(const std::string& path)
    {
        // Permission events need a group of the content class; a plain notification group cannot
        // refuse an open. The second argument sets how the descriptors that come with the events
        // are opened.
        fFanotify = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fFanotify < 0)
            return false;
        if (fanotify_mark(fFanotify, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0)
            return false;
        // Gives the destructor a way to wake the thread, which otherwise sleeps in poll without a
        // time limit.
        fStop = eventfd(0, EFD_CLOEXEC);
        if (fStop < 0)
            return false;
        fThread = std::thread([this] { Answer(); });
        return true;
    }

    ~OpenGate()
    {
        // The thread polls both descriptors, so it is stopped and joined before either is closed.
        // An eventfd takes its value as eight bytes, hence the uint64_t. When Watch failed there
        // is no thread to stop.
        if (fThread.joinable()) {
            uint64_t one = 1;
            if (write(fStop, &one, sizeof(one)) != sizeof(one))
                ADD_FAILURE() << "could not stop the gate";
            fThread.join();
        }
        // Closing the group lets any open still waiting through.
        if (fFanotify >= 0)
            close(fFanotify);
        if (fStop >= 0)
            close(fStop);
    }

    // May be called while the gate is working: the count is changed on the answering thread and is
    // atomic for that reason.
    int32 Opens() const { return fOpens.load(); }

private:
    // Runs on the gate's thread. A process that opens the watched file is kept waiting in its open
    // until the response is written here.
    void Answer()
    {
        for (;;) {
            pollfd fds[2] = { { fFanotify, POLLIN, 0 }, { fStop, POLLIN, 0 } };
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the events, so that a request to stop wins over opens that are
            // still waiting.
            if (fds[1].revents != 0)
                return;
            // One read can return several events of varying length, so the buffer is aligned for
            // their header and walked with the FAN_EVENT macros, which also keep track of the
            // bytes left in got.
            alignas(fanotify_event_metadata) char buffer[4096];
            ssize_t got = read(fFanotify, buffer, sizeof(buffer));
            if (got <= 0)
                continue;
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (; FAN_EVENT_OK(event, got); event = FAN_EVENT_NEXT(event, got)) {
                // An event without a descriptor, such as a queue overflow, has no open to answer.
                if (event->fd < 0)
                    continue;
                // fOpens++ yields the count before this open: 0 for the first, which is allowed,
                // then 1 and more, which are denied. Refused opens are counted too, so one of each
                // makes Opens() return 2.
                fanotify_response response = { event->fd, static_cast<__u32>(fOpens++ == 0 ? FAN_ALLOW : FAN_DENY) };
                if (write(fFanotify, &response, sizeof(response)) != sizeof(response))
                    ADD_FAILURE() << "no answer to an open: " << strerror(errno);
                // The event's descriptor belongs to the reader and would leak if left open. It
                // also identifies the event in the response, so it is closed only after the answer
                // is written.
                close(event->fd);
            }
        }
    }

    int fFanotify = -1;
    int fStop = -1;
    std::thread fThread;
    std::atomic<int32> fOpens { 0 };
};

TEST_F(WendlowRunTest, TaskFileWhoseTypeReadsButWhichThenCannotBeOpenedGetsABlankWindow)
{
    if (!InApplication()) {
        MakeFolder("Tasks");
        std::string path = MakeFile("Tasks/Locked", "text/task",
            { { "TASK:summary", TypedText("Secret") }, { "TASK:priority", TypedNumber<int32>("LONG", 2) } });
        // Taken before the gate starts watching, so that the snapshot cannot use up the one open
        // that is let through.
        std::string before = FileSnapshot(path);
        // Between the type check and the record's own open nothing else can step in; the gate refuses
        // every open after the first.
        OpenGate gate;
        // Without the needed privilege or kernel support the case is skipped and not failed.
        if (!gate.Watch(path))
            GTEST_SKIP() << "fanotify permission events are not available here: " << strerror(errno);
        // The gate stays in the test program while the application runs in its own process. The
        // mark is on the file, so opens from other processes are caught as well.
        RunAsApplication({ "--open", path });
        EXPECT_EQ(gate.Opens(), 2) << "the type check's open, let through, then the record's, refused";
        EXPECT_EQ(FileSnapshot(path), before);
        return;
    }
    RunApplication([&] {
        BWindow* window = User().WaitForWindow("Task");
        ASSERT_NE(window, nullptr) << "the type read as a task's";
        // The file does have a summary, so an empty field shows that the window came from the type
        // alone and nothing was loaded from the record.
        EXPECT_EQ(Shown(window, "summary"), "") << "the record could not load the file";
        EXPECT_TRUE(Ping());
        // Closed without saving, so the blank window does not overwrite the entry it could not
        // read; the test program compares the file afterwards.
        ASSERT_TRUE(CloseEntryWindow(window));
        EXPECT_TRUE(WaitForQuit());
    });
}

} // namespace
