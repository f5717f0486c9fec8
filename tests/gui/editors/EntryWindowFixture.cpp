/*
 * Gives each entry window case its own folders, registry and closing counter, and wraps the
 * display's test driver in helpers that wait for results. SetUp prepares the surroundings before a
 * window exists; TearDown removes alerts, then windows, then the counter they report to. Windows
 * run on their own threads, so the helpers poll with a time limit instead of reading once, and
 * locking is done on a separate thread through RunOnThread. File helpers take paths relative to
 * the working folder and return full ones.
 */
#include "EntryWindowFixture.h"

#include "editors/MessageCodes.h"
#include "editors/PimEntryWindow.h"
#include "tests/support/EntryFiles.h"
#include "tests/support/Files.h"
#include "tests/support/windows/WindowReader.h"

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/TabView.h>
#include <interface/TextView.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Posted behind the closing messages: a looper handles its queue in order, so once this one is
// counted the earlier ones are too.
const uint32 kSync = 'sync';

} // namespace

// Stands in for the application: counts MSG_ENTRY_WINDOW_CLOSED on a thread of its own.
class ClosedCounter : public BLooper {
public:
    ClosedCounter()
        : BLooper("closed counter")
    {
    }

    void MessageReceived(BMessage* message) override
    {
        if (message->what == MSG_ENTRY_WINDOW_CLOSED)
            fClosed++;
        else if (message->what == kSync)
            fSynced++;
        else
            BLooper::MessageReceived(message);
    }

    // Atomic because the looper's thread writes the counts while the test's thread reads them
    // without locking.
    std::atomic<int32> fClosed { 0 };
    std::atomic<int32> fSynced { 0 };
};

void EntryWindowFixture::SetUp()
{
    // Stops here when there is no temporary folder, leaving fCounter null, which TearDown allows
    // for.
    ASSERT_FALSE(fFolder.Path().empty());
    fWorkingDirectory.emplace(fFolder.Path());
    MakeFolder("config");
    // Replaces any value already set, so settings are looked up below this case's folder and not
    // the user's.
    setenv("XDG_CONFIG_HOME", PathOf("config").c_str(), 1);
    // Local times in the cases are then free of daylight saving time. Set once, before any window thread.
    static const bool zoneSet = [] {
        setenv("TZ", "UTC0", 1);
        tzset();
        return true;
    }();
    (void)zoneSet;

    CategoryRegistry::SetCurrent(&fRegistry);
    // Allocated with new because a BLooper deletes itself when it quits; TearDown ends it with
    // Quit() and never with delete.
    fCounter = new ClosedCounter();
    fCounter->Run();
}

void EntryWindowFixture::TearDown()
{
    // Alerts a failed case left up are dismissed (as Escape or their first button), then the windows a
    // case left open go without their prompt.
    for (int32 round = 0; round < 10; round++) {
        // One alert takes two rounds: the first dismisses it, the second finds none and leaves the
        // loop. The limit of ten keeps an alert that will not go, or that keeps coming back, from
        // hanging the run.
        bool dismissed = false;
        for (BWindow* window : fTester.ShownWindows()) {
            if (dynamic_cast<BAlert*>(window) != nullptr) {
                fTester.CloseWindow(window);
                // Without the wait the next round could list the same alert again.
                fTester.WaitForWindowClosed(window);
                dismissed = true;
            }
        }
        if (!dismissed)
            break;
    }
    for (BWindow* window : fTester.ShownWindows()) {
        fTester.RunOnThread([window] {
            // Quit() must be called with the lock held; it destroys the window and the lock with
            // it, so no Unlock() follows. It also skips QuitRequested().
            if (window->Lock())
                window->Quit();
        });
    }
    if (fCounter != nullptr) {
        // The pointer is copied so that the lambda captures the looper itself and not the fixture.
        ClosedCounter* counter = fCounter;
        fTester.RunOnThread([counter] {
            counter->Lock();
            counter->Quit();
        });
    }
    fRegistry.ResignCurrent();
    fWorkingDirectory.reset();
}

void EntryWindowFixture::ShowWindow(PimEntryWindow* window)
{
    // Set before Show(), so that the target is in place before the user or the driver can close
    // the window.
    window->SetClosedTarget(fCounter);
    window->Show();
    // ASSERT_TRUE works only in a function returning void, which is why Open() wraps this one to
    // hand the window back.
    ASSERT_TRUE(fTester.WaitFor([&] { return fTester.IsShown(window); })) << "the window did not come up";
}

void EntryWindowFixture::Locked(BWindow* window, const std::function<void()>& function)
{
    // The captures are references and callers such as Items() read their results straight
    // afterwards, so this relies on RunOnThread returning only when the function has ended.
    fTester.RunOnThread([&] {
        // If the lock fails, the function is not run and the caller's results stay as they were. A
        // fatal assertion inside the function returns only from it, so Unlock() is still reached.
        ASSERT_TRUE(window->Lock());
        function();
        window->Unlock();
    });
}

BView* EntryWindowFixture::View(BWindow* window, const char* name)
{
    return WindowReader(fTester).View(window, name);
}

BString EntryWindowFixture::Shown(BWindow* window, const char* name)
{
    return WindowReader(fTester).Shown(window, name);
}

bool EntryWindowFixture::WaitForShown(BWindow* window, const char* name, const BString& text)
{
    return WindowReader(fTester).WaitForShown(window, name, text);
}

int32 EntryWindowFixture::ClosedCount()
{
    // With two syncs handled so far this waits for the third. Calls must come from one thread, or
    // two could wait for the same number.
    int32 synced = fCounter->fSynced + 1;
    fCounter->PostMessage(kSync);
    EXPECT_TRUE(fTester.WaitFor([&] { return fCounter->fSynced >= synced; }));
    return fCounter->fClosed;
}

BWindow* EntryWindowFixture::CloseAndWaitForPrompt(BWindow* window)
{
    EXPECT_TRUE(fTester.CloseWindow(window));
    // The prompt is found by its title alone, so an earlier prompt must be gone before the next
    // window is closed.
    return fTester.WaitForWindow("Save");
}

void EntryWindowFixture::CloseAnswering(BWindow* window, const char* button)
{
    ASSERT_NE(CloseAndWaitForPrompt(window), nullptr) << "no save prompt";
    ASSERT_TRUE(fTester.PressAlertButton(button));
    ASSERT_TRUE(fTester.WaitForWindowClosed(window)) << "the window stayed open";
    // The prompt too, so that a case that closes another window next waits for that one's prompt.
    ASSERT_TRUE(fTester.WaitForWindowClosed("Save")) << "the prompt stayed open";
}

BView* EntryWindowFixture::ShowPeopleTab(BWindow* window)
{
    // As from the keyboard: into the summary, back along the focus chain to the row of tabs, then the
    // arrow to the next tab.
    BView* tabs = View(window, "tab_view");
    EXPECT_TRUE(fTester.Click(View(window, "summary")));
    // Clicks and keys are handled on the window's thread; a key sent before the focus has moved
    // would start from the wrong view.
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(View(window, "summary")); }));
    EXPECT_TRUE(fTester.PressKey(window, B_TAB, B_SHIFT_KEY));
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.HasFocus(tabs); })) << "Shift+Tab does not reach the tabs";
    EXPECT_TRUE(fTester.PressKey(window, B_RIGHT_ARROW));
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.ShownText(tabs) == "People"; }));
    BView* list = View(window, "people_list");
    EXPECT_TRUE(fTester.WaitFor([&] { return fTester.IsShown(list); }));
    return list;
}

bool EntryWindowFixture::CloseWithoutPrompt(BWindow* window)
{
    // A prompt would keep the window open until it is answered.
    return fTester.CloseWindow(window) && fTester.WaitForWindowClosed(window);
}

std::vector<BString> EntryWindowFixture::AlertTexts(BWindow* window)
{
    return WindowReader(fTester).AlertTexts(window);
}

void EntryWindowFixture::MakeFolder(const std::string& relative) const
{
    std::string path = PathOf(relative);
    // Makes one level only: the parent must exist, and a name already taken, such as "config",
    // fails the case.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": " << strerror(errno);
}

std::vector<std::string> EntryWindowFixture::FilesIn(const std::string& relative) const
{
    std::vector<std::string> files;
    // A folder that cannot be listed gives an empty result, the same as an empty folder.
    for (const std::string& name : ListFolder(PathOf(relative)).value_or(std::vector<std::string> {}))
        files.push_back(PathOf(relative + "/" + name));
    return files;
}

std::string EntryWindowFixture::MakeFile(const std::string& relative, const std::string& mimeType,
    const std::vector<std::pair<std::string, std::string>>& attributes) const
{
    return WriteEntryFile(PathOf(relative), mimeType, attributes);
}

entry_ref EntryWindowFixture::RefFor(const std::string& path)
{
    entry_ref ref;
    // A failure is recorded but does not stop the case, and the caller then gets an unset ref.
    EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
    return ref;
}

std::optional<std::string> EntryWindowFixture::Attr(const std::string& path, const std::string& name)
{
    // Linux keeps attributes of ordinary programs in the "user." namespace; callers leave the
    // prefix out, as they do for MakeFile.
    return GetXattr(path, "user." + name);
}

std::string EntryWindowFixture::Snapshot(const std::string& path)
{
    return FileSnapshot(path);
}

// All are UTC, matching the zone SetUp fixes. The last still fits a signed 32-bit time, which ends
// in January 2038.
const std::vector<EntryWindowFixture::Moment> EntryWindowFixture::kMoments = {
    { "the year's last minute", 1798761540 }, // 2026-12-31 23:59
    { "29 February", 1835438400 }, // 2028-02-29 12:00
    { "the night Europe's clocks go forward", 1806197400 }, // 2027-03-28 01:30
    { "a day in 2037", 2130052200 }, // 2037-07-01 09:10
    { "the last minute of 2037", 2145916740 }, // 2037-12-31 23:59
};

int EntryWindowFixture::LastOfferedYear()
{
    // From 2027 this gives 2036; from 2028 onwards the limit of 2037 applies.
    return std::min(CurrentYear() + 9, 2037);
}

int EntryWindowFixture::CurrentYear()
{
    return LocalPartsOf(real_time_clock()).year;
}

time_t EntryWindowFixture::QuarterHourOf(time_t when)
{
    const LocalParts parts = LocalPartsOf(when);
    // For 23:59 the remainder is 14, giving 23:45; 09:10 gives 09:00. The seconds are not passed
    // on.
    return LocalTime(parts.year, parts.month, parts.day, parts.hour, parts.minute - parts.minute % 15);
}
