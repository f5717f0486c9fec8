/*
 * Builds a private desktop for a test case and drives a real program on it. SetUp finds the tools,
 * makes the folders, fills fEnvironment, then starts the X server and the session bus; TearDown
 * stops the launched programs before either of them. Programs go through Start, which hands each
 * one a copy of fEnvironment, so a variable must be set before the program that needs it starts.
 * Input methods focus a window through Focus and then run xdotool, while the waiting methods poll
 * until kDeadline. Most helpers return an AssertionResult instead of asserting, so the calling
 * case decides whether a failure ends it.
 */
#include "DesktopTest.h"

#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/Xattr.h"

#include <app/Message.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

// The pause between two looks for windows. Each look also runs an xdotool process, so the real
// period is longer.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// getfattr's hex form of a value: "0x" and two digits a byte.
bool FromHex(const std::string& text, std::string* bytes)
{
    // An empty value, "0x" alone, passes and yields no bytes; an odd length cannot be whole bytes.
    if (text.rfind("0x", 0) != 0 || text.size() % 2 != 0)
        return false;
    bytes->clear();
    // Starts behind the "0x" and takes two digits at a time: "0x4869" gives 0x48 and 0x69, the
    // text "Hi".
    for (size_t i = 2; i < text.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = text.substr(i, 2);
        long value = strtol(pair.c_str(), &end, 16);
        // strtol stops at the first character that is no hex digit, so an end short of two
        // characters marks a bad pair. The bytes decoded up to there stay in the output.
        if (end != pair.c_str() + 2)
            return false;
        bytes->push_back(static_cast<char>(value));
    }
    return true;
}

} // namespace

void DesktopTest::SetUp()
{
    // A skip or a failed assertion leaves SetUp at once, but GoogleTest still calls TearDown,
    // which may then meet a display and a bus that were never started.
    for (const char* tool : { "Xvfb", "xdotool", "dbus-daemon", "getfattr" }) {
        std::string path = TestProcess::FindProgram(tool);
        if (path.empty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        // Run and Windows look the full path up here by the tool's plain name.
        fTools[tool] = path;
    }
    ASSERT_EQ(access(WENDLOW_PROGRAM, X_OK), 0) << WENDLOW_PROGRAM << ": " << strerror(errno);
    ASSERT_FALSE(fRoot.Path().empty());

    fEntries = fRoot / "entries";
    fConfig = fRoot / "config";
    const std::string runtime = fRoot / "runtime";
    // mkdir makes no parents, so the entries folder has to come before Tasks and Appointments
    // inside it. Mode 0700 is also what the XDG rules ask of a runtime directory.
    for (const std::string& folder : { fEntries, Tasks(), Appointments(), fConfig, runtime })
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder << ": " << strerror(errno);

    for (char** entry = environ; *entry != nullptr; entry++) {
        const std::string text(*entry);
        // Split at the first equals sign only, since a value may hold more: "A=b=c" is the
        // variable A with the value "b=c".
        const size_t equals = text.find('=');
        if (equals != std::string::npos)
            fEnvironment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Nothing of the user's desktop: no display, bus, session manager, settings or caches but the
    // case's own, and no scaling, which would move the fields the cases click.
    for (const char* name :
        { "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "WENDLOW_HOME",
            "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_FONT_DPI" })
        fEnvironment.erase(name);
    fEnvironment["QT_QPA_PLATFORM"] = "xcb";
    fEnvironment["XDG_CONFIG_HOME"] = fConfig;
    fEnvironment["XDG_RUNTIME_DIR"] = runtime;
    fEnvironment["XDG_CACHE_HOME"] = fRoot / "cache";
    fEnvironment["XDG_DATA_HOME"] = fRoot / "data";

    // DISPLAY and the bus address are known only once each server is up, so they join the
    // environment here, after the inherited ones were erased.
    ASSERT_TRUE(fDisplay.Start()) << fDisplay.Problem();
    fEnvironment["DISPLAY"] = fDisplay.Display();
    ASSERT_TRUE(fBus.Start()) << fBus.Problem();
    fEnvironment["DBUS_SESSION_BUS_ADDRESS"] = fBus.Address();
}

void DesktopTest::TearDown()
{
    // HasFailure counts non-fatal failures too. A case that passed prints nothing about its
    // programs.
    const bool failed = HasFailure();
    for (auto& launch : fLaunches) {
        launch->Stop();
        if (failed)
            std::cerr << "launched: " << launch->Describe() << "\n";
    }
    // Destroys the processes, so references handed out by Launch are invalid from here on.
    fLaunches.clear();
    // Null unless the case called StartAccessibilityBus and got past its skips.
    if (fAccessibilityBus != nullptr)
        fAccessibilityBus->Stop();
    // The bus before the X server, as the program would meet them gone in that order on a desktop.
    fBus.Stop();
    fDisplay.Stop();
}

void DesktopTest::StartAccessibilityBus()
{
    // The skips and assertions in this method return from this method only; the caller's body runs
    // on unless it checks for them.
    const char* const launcher = "/usr/libexec/at-spi-bus-launcher";
    if (access(launcher, X_OK) != 0)
        GTEST_SKIP() << launcher << " is missing (at-spi2-core; scripts/install-deps installs it)";
    // The distribution's Python, where python3-pyatspi installs itself.
    if (!Run("/usr/bin/python3", { "-c", "import pyatspi" }))
        GTEST_SKIP() << "pyatspi is missing (python3-pyatspi; scripts/install-deps installs it)";
    // Started on demand by two clients at once (the program and the reader), the session bus may lose
    // one of the two requests; and the bus itself is started at once, not at the first request, which
    // may answer before the bus takes connections.
    fAccessibilityBus = Start(launcher, { "--launch-immediately" });
    // Asked for its address before it owns its name, the session bus would start a launcher of its own,
    // with the bus's environment rather than the case's: its socket under ~/.cache, shared by every case
    // that runs at the same time, and taken away by the first to end.
    const auto deadline = Clock::now() + kDeadline;
    std::string owned;
    // NameHasOwner only asks whether the name is taken and does not make the bus start a service.
    // The command succeeds either way, so the printed reply has to be searched for "boolean true".
    while (!Run("dbus-send",
               { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus" },
               &owned)
        || owned.find("boolean true") == std::string::npos) {
        ASSERT_LT(Clock::now(), deadline) << "no accessibility bus: " << fAccessibilityBus->Describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Owning the name does not yet prove that the launcher answers, so its address is asked for
    // until a call succeeds. Both loops share one deadline.
    while (!Run("dbus-send",
        { "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress" })) {
        ASSERT_LT(Clock::now(), deadline) << "no accessibility bus: " << fAccessibilityBus->Describe();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Set last, so it reaches programs launched after this method and none that already run.
    SetEnvironment("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
}

::testing::AssertionResult DesktopTest::ReadScreen(TestProcess& program, AccessibleScreen* screen)
{
    std::unique_ptr<TestProcess> reader;
    // libatspi ends the reader with a trap when it cannot reach the accessibility bus (seen on a loaded
    // machine): read again.
    for (int attempt = 0; attempt < 3; attempt++) {
        // A status of 128 or more is taken as an end by a signal and tried again, three attempts
        // at most. An ordinary error such as 1 leaves the loop at once, as another try would tell
        // no more.
        reader = Start(AccessibleScreen::Program(), { std::to_string(program.Pid()) });
        if (reader->Finish().status < 128)
            break;
    }
    // Asks the last reader again for its outcome, whether the loop broke off or ran out of
    // attempts.
    const TestProcess::Outcome& outcome = reader->Finish();
    if (outcome.status != 0)
        return ::testing::AssertionFailure() << "the screen reader's view: " << reader->Describe();
    if (!AccessibleScreen::Parse(outcome.out, screen))
        return ::testing::AssertionFailure() << "the screen reader's view could not be read: " << outcome.out;
    return ::testing::AssertionSuccess();
}

std::unique_ptr<TestProcess> DesktopTest::Start(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& directory)
{
    TestProcess::Options options;
    options.program = program;
    options.arguments = arguments;
    options.directory = directory.empty() ? fEntries : directory;
    // The child gets nothing from the test's own environment but what SetUp copied into
    // fEnvironment; otherwise the variables erased there would come back.
    options.clearEnvironment = true;
    for (const auto& [name, value] : fEnvironment)
        options.environment[name] = value;
    return std::make_unique<TestProcess>(options);
}

TestProcess& DesktopTest::Launch(const std::vector<std::string>& arguments, const std::string& directory)
{
    // The vector holds pointers, so a reference returned earlier stays valid when a later launch
    // makes the vector grow.
    fLaunches.push_back(Start(WENDLOW_PROGRAM, arguments, directory));
    // Not fatal, because an ASSERT cannot be used in a function that returns a value. The caller
    // gets its reference even when the start failed.
    EXPECT_TRUE(fLaunches.back()->Started()) << fLaunches.back()->Describe();
    return *fLaunches.back();
}

::testing::AssertionResult DesktopTest::ExitsWith(TestProcess& process, int status)
{
    // An empty result means the deadline passed. The process is left running then, and TearDown
    // stops it.
    std::optional<int> ended = process.Wait(kDeadline);
    if (!ended)
        return ::testing::AssertionFailure()
            << "still running after " << kDeadline.count() << " s: " << process.Describe();
    if (*ended != status)
        return ::testing::AssertionFailure()
            << "ended with " << *ended << ", not " << status << ": " << process.Describe();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DesktopTest::Run(
    const std::string& program, const std::vector<std::string>& arguments, std::string* output)
{
    // Names that SetUp did not look up, such as dbus-send or an absolute path, are passed on as
    // they are.
    const std::string path = fTools.count(program) != 0 ? fTools[program] : program;
    std::unique_ptr<TestProcess> tool = Start(path, arguments);
    std::optional<int> status = tool->Wait(kDeadline);
    if (!status)
        return ::testing::AssertionFailure() << "did not end in " << kDeadline.count() << " s: " << tool->Describe();
    if (*status != 0)
        return ::testing::AssertionFailure() << "ended with " << *status << ": " << tool->Describe();
    // Written only on success; after a failure the caller's string is unchanged.
    if (output != nullptr)
        *output = tool->Output();
    return ::testing::AssertionSuccess();
}

std::vector<std::string> DesktopTest::Windows(const std::string& title)
{
    // Exit status 1 means none; a window that went while xdotool looked at it is looked for again.
    for (int attempt = 0; attempt < 5; attempt++) {
        // xdotool takes the name as a regular expression that may match anywhere, so the anchors
        // keep "Task" from also finding "Task list".
        std::unique_ptr<TestProcess> search
            = Start(fTools["xdotool"], { "search", "--onlyvisible", "--name", "^" + title + "$" });
        std::optional<int> status = search->Wait(kDeadline);
        if (status == 0)
            return Words(search->Output());
        // Status 1 with a message on the error output is not an answer of "none", so the search is
        // repeated. So is a search that ran into the deadline, as an empty status equals neither 0
        // nor 1.
        if (status == 1 && search->Errors().empty())
            return {};
    }
    // The empty list returned next looks like "no windows", which would satisfy a wait for 0; the
    // recorded failure keeps the case from passing on it.
    ADD_FAILURE() << "xdotool could not list the windows titled " << title;
    return {};
}

::testing::AssertionResult DesktopTest::WaitForWindows(
    const std::string& title, size_t count, std::vector<std::string>* ids)
{
    const auto deadline = Clock::now() + kDeadline;
    std::vector<std::string> found;
    for (;;) {
        found = Windows(title);
        // For a count of 0 the wait ends when none is left, otherwise as soon as there are enough.
        // The test comes before the deadline check, so a last look that succeeds still counts.
        if (count == 0 ? found.empty() : found.size() >= count)
            break;
        if (Clock::now() >= deadline)
            return ::testing::AssertionFailure() << found.size() << " windows titled \"" << title << "\" after "
                                                 << kDeadline.count() << " s, not " << count;
        std::this_thread::sleep_for(kPollInterval);
    }
    // Too many windows fail at once: with a count of 1 and two found, the loop has ended and
    // waiting longer is not tried.
    if (found.size() != count)
        return ::testing::AssertionFailure() << found.size() << " windows titled \"" << title << "\", not " << count;
    if (ids != nullptr)
        *ids = found;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DesktopTest::WaitForWindow(const std::string& title, std::string* id)
{
    std::vector<std::string> ids;
    ::testing::AssertionResult result = WaitForWindows(title, 1, &ids);
    // Success means exactly one window was found, so front() has an element to return.
    if (result && id != nullptr)
        *id = ids.front();
    return result;
}

::testing::AssertionResult DesktopTest::WaitForWindowGone(const std::string& title, const std::string& id)
{
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
        const std::vector<std::string> found = Windows(title);
        // Compares the id, so another window with the same title does not hold the wait up.
        if (std::find(found.begin(), found.end(), id) == found.end())
            return ::testing::AssertionSuccess();
        if (Clock::now() >= deadline)
            return ::testing::AssertionFailure()
                << "window " << id << " still shown after " << kDeadline.count() << " s";
        std::this_thread::sleep_for(kPollInterval);
    }
}

pid_t DesktopTest::WindowPid(const std::string& id)
{
    std::string output;
    if (!Run("xdotool", { "getwindowpid", id }, &output))
        return -1;
    // strtol stops at the newline behind the number; output without a number gives 0, not -1.
    return static_cast<pid_t>(strtol(output.c_str(), nullptr, 10));
}

::testing::AssertionResult DesktopTest::Focus(const std::string& id)
{
    // New windows all open at the same place: the one given input is brought on top first.
    ::testing::AssertionResult raised = Run("xdotool", { "windowraise", id });
    if (!raised)
        return raised;
    // With --sync, xdotool returns only once the window has the focus. Keys sent earlier could
    // land in the window that had it before.
    return Run("xdotool", { "windowfocus", "--sync", id });
}

::testing::AssertionResult DesktopTest::Press(const std::string& id, const std::vector<std::string>& keys)
{
    ::testing::AssertionResult focused = Focus(id);
    if (!focused)
        return focused;
    // No window is named to xdotool: the keys go to whichever window has the focus, which is why
    // Focus must succeed first. Several keys are pressed one after another in a single run.
    std::vector<std::string> arguments = { "key" };
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return Run("xdotool", arguments);
}

::testing::AssertionResult DesktopTest::Type(const std::string& id, const std::string& text)
{
    ::testing::AssertionResult focused = Focus(id);
    if (!focused)
        return focused;
    // A pause of 20 milliseconds between keystrokes.
    return Run("xdotool", { "type", "--delay", "20", text });
}

::testing::AssertionResult DesktopTest::Click(const std::string& id, WindowPoint point)
{
    ::testing::AssertionResult focused = Focus(id);
    if (!focused)
        return focused;
    // No --sync: it waits for a motion, and there is none when the pointer is there already. The
    // server takes the move and the click in order anyway.
    return Run(
        "xdotool", { "mousemove", "--window", id, std::to_string(point.x), std::to_string(point.y), "click", "1" });
}

::testing::AssertionResult DesktopTest::ClickCloseBox(const std::string& id)
{
    xcb_connection_t* connection = xcb_connect(fEnvironment["DISPLAY"].c_str(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // object released all the same.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return ::testing::AssertionFailure() << "cannot connect to " << fEnvironment["DISPLAY"];
    }
    // Turns a name into the server's number for it, waiting for the reply. The 0 lets the server
    // create an atom it does not know yet; without a reply the result is XCB_ATOM_NONE, and free
    // accepts the null pointer.
    auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t value = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return value;
    };
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    // Format 32 says the data is made of 32-bit words, matching the two data32 entries filled
    // below: the protocol and a timestamp.
    event.format = 32;
    // xdotool prints window ids in decimal, hence base 10.
    event.window = static_cast<xcb_window_t>(strtoul(id.c_str(), nullptr, 10));
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the X server delivers the event to the client that created the
    // window. The checked request is waited for, so the server has handled it before the
    // connection closes, and a window that is already gone shows up as an error code.
    xcb_generic_error_t* error = xcb_request_check(connection,
        xcb_send_event_checked(
            connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)));
    // Read before the error is freed.
    const int code = error != nullptr ? error->error_code : 0;
    free(error);
    xcb_disconnect(connection);
    if (code != 0)
        return ::testing::AssertionFailure() << "X error " << code << " sending the close to window " << id;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult DesktopTest::ClickDefaultButton(const std::string& id)
{
    std::string output;
    ::testing::AssertionResult result = Run("xdotool", { "getwindowgeometry", "--shell", id }, &output);
    if (!result)
        return result;
    // Stay 0 when xdotool prints no such word, and the size check below then fails.
    int width = 0;
    int height = 0;
    for (const std::string& word : Words(output)) {
        // The offsets skip the prefix: "WIDTH=" has 6 characters, "HEIGHT=" 7.
        if (word.rfind("WIDTH=", 0) == 0)
            width = atoi(word.c_str() + 6);
        else if (word.rfind("HEIGHT=", 0) == 0)
            height = atoi(word.c_str() + 7);
    }
    // An alert's buttons stand in its bottom right corner, 10 in from both edges, each at least
    // 60 wide and a line of text high.
    if (width < 80 || height < 40)
        return ::testing::AssertionFailure() << "window " << id << " is " << width << " by " << height;
    // 30 from the right lies within a button that spans at least 10 to 70 from that edge, and 20
    // from the bottom is 10 above its lower edge. A window of 300 by 100 is clicked at 270, 80.
    return Click(id, { width - 30, height - 20 });
}

::testing::AssertionResult DesktopTest::CloseAndAnswer(const std::string& id, const std::string& answer)
{
    ::testing::AssertionResult result = Press(id, { "ctrl+w" });
    // Each step runs only if the one before succeeded, so the result returned is that of the first
    // failure. Success speaks of the prompt alone: the window itself may still show, and after a
    // cancel it stays.
    std::string prompt;
    if (result)
        result = WaitForWindow("Save", &prompt);
    if (result)
        result = Press(prompt, { answer });
    if (result)
        result = WaitForWindows("Save", 0);
    return result;
}

void DesktopTest::MakeEntry(const std::string& path, const std::map<std::string, std::string>& attributes)
{
    // A case that wants a type on the entry lists "mime_type" among the attributes itself.
    WriteEntryFile(path, "", EntryAttributes(attributes.begin(), attributes.end()));
}

void DesktopTest::MakeTask(const std::string& path, const TaskFields& fields)
{
    WriteEntryFile(path, "text/task", TaskAttributes(fields));
}

std::map<std::string, std::string> DesktopTest::Attributes(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    std::string output;
    // Hex keeps every value on one line of plain digits, so zero bytes and newlines in a value
    // survive the reading by lines.
    EXPECT_TRUE(Run("getfattr", { "--absolute-names", "-d", "-e", "hex", path }, &output));
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Skips getfattr's "# file:" heading and the blank line that ends its output.
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        std::string value;
        // For an attribute with an empty value getfattr prints the name without an equals sign.
        // The whole line is the name then, and the value stays empty.
        if (equals != std::string::npos && !FromHex(line.substr(equals + 1), &value))
            ADD_FAILURE() << "getfattr printed " << line;
        attributes[line.substr(0, equals)] = value;
    }
    return attributes;
}

std::pair<time_t, long> DesktopTest::ChangeTime(const std::string& path)
{
    struct stat info = {};
    // If this fails the failure is recorded and the time returned is zero.
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path << ": " << strerror(errno);
    // The nanoseconds tell apart two changes within the same second.
    return { info.st_ctim.tv_sec, info.st_ctim.tv_nsec };
}

std::vector<std::string> DesktopTest::FilesIn(const std::string& folder)
{
    std::optional<std::vector<std::string>> names = ListFolder(folder);
    // An unreadable folder must be a failure of its own, as the empty list returned would pass for
    // "nothing was saved".
    if (!names) {
        ADD_FAILURE() << folder << ": " << strerror(errno);
        return {};
    }
    // Hidden names are no entries to any reader: an import or a sync makes its new entries whole in one.
    std::erase_if(*names, [](const std::string& name) { return name.starts_with('.'); });
    return *names;
}

::testing::AssertionResult DesktopTest::SettingsCategories(std::vector<std::string>* categories)
{
    const std::optional<std::string> read = ReadFile(SettingsFile());
    if (!read)
        return ::testing::AssertionFailure() << "no settings file " << SettingsFile();
    const std::string& flat = *read;
    BMessage settings;
    // The size is passed along because a flattened message is binary and may hold zero bytes.
    status_t status = settings.Unflatten(flat.data(), static_cast<ssize_t>(flat.size()));
    if (status != B_OK)
        return ::testing::AssertionFailure()
            << SettingsFile() << " is no flattened message: " << strerror_status(status);
    // The caller's list is replaced only now, after the file was read and understood.
    categories->clear();
    BString name;
    // FindString fails at the first index past the last string, which ends the loop. A message
    // without the field therefore gives an empty list and still succeeds.
    for (int32 i = 0; settings.FindString("categories", i, &name) == B_OK; i++)
        categories->push_back(name.String());
    return ::testing::AssertionSuccess();
}
