#pragma once

#include "registry/CategoryRegistry.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Xattr.h"

#include <interface/testing/InterfaceTester.h>
#include <kernel/testing/ClockSetting.h>
#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class BView;
class BWindow;

inline void PrintTo(const BString& text, std::ostream* out)
{
    *out << '"' << text.String() << '"';
}

class ClosedCounter;
class PimEntryWindow;

// A case of the entry windows: a fresh working folder (where "Tasks/" and "Appointments/" go) and
// settings folder, the application's category registry, the display's test driver, and a looper that
// counts the windows' closing messages in place of the application. Files are made and read through
// the kernel (setxattr, getxattr), not through our own kits.
class EntryWindowFixture : public ::testing::Test {
public:
    // A moment the clock is set to (UTC, the cases' zone), for the cases that run over several.
    struct Moment {
        const char* name;
        time_t when;
    };
    // The year's last minute, 29 February, a day of clock changes elsewhere, 2037 and its last minute.
    static const std::vector<Moment> kMoments;
    // What the clock stands at in every case unless it sets another.
    static constexpr time_t kNow = 1813051200; // 2027-06-15 09:20

    // The local year of the set clock.
    static int CurrentYear();
    // The last year the date chooser offers from the current one: nine on, or the last an entry can store.
    static int LastOfferedYear();
    // Rounds down to the quarter hour, as the date chooser shows a time.
    static time_t QuarterHourOf(time_t when);

protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the window with its closing message sent to the counter; returns it once it is on screen.
    template <typename Window> Window* Open(Window* window)
    {
        ShowWindow(window);
        return window;
    }
    void ShowWindow(PimEntryWindow* window);

    // Runs the function on another thread with the window locked (the display thread locks no window).
    void Locked(BWindow* window, const std::function<void()>& function);
    BView* View(BWindow* window, const char* name);
    BString Shown(BWindow* window, const char* name);
    // Waits until the view shows the text: what the user does reaches the window as a message.
    bool WaitForShown(BWindow* window, const char* name, const BString& text);

    // How many closing messages the counter has handled, once everything posted so far has arrived.
    int32 ClosedCount();

    // Closes the window by its close box and waits for the save prompt; null when none comes.
    BWindow* CloseAndWaitForPrompt(BWindow* window);
    // Closes the window by its close box, answers the save prompt with the button and waits until the
    // window and the prompt are gone.
    void CloseAnswering(BWindow* window, const char* button);
    // Shows the People tab as the user does: a click on the first tab, then the arrow to the next one.
    BView* ShowPeopleTab(BWindow* window);
    // Closes the window by its close box and waits until it is gone: true when it closed without asking.
    bool CloseWithoutPrompt(BWindow* window);
    // An alert's texts: its text, then its buttons from left to right.
    std::vector<BString> AlertTexts(BWindow* alert);

    std::string PathOf(const std::string& relative) const { return fFolder / relative; }
    void MakeFolder(const std::string& relative) const;
    // The files of a folder of the working folder, as full paths, sorted.
    std::vector<std::string> FilesIn(const std::string& relative) const;
    // A file with these "user." attributes (names without "user.") and MIME type.
    std::string MakeFile(const std::string& relative, const std::string& mimeType,
        const std::vector<std::pair<std::string, std::string>>& attributes = {}) const;
    static entry_ref RefFor(const std::string& path);

    // A typed attribute, as the kernel holds it ("user." is added to the name).
    static std::optional<std::string> Attr(const std::string& path, const std::string& name);
    // Every attribute of the file with its value, and the time of the last change to its inode.
    static std::string Snapshot(const std::string& path);

    ClockSetting fClock { kNow };
    BInterfaceTester fTester;
    CategoryRegistry fRegistry;

private:
    TempFolder fFolder;
    std::optional<WorkingDirectory> fWorkingDirectory;
    ClosedCounter* fCounter = nullptr;
};
