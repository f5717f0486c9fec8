/*
 * Saves a task window whose file has been changed from outside, or whose new values the file
 * system refuses, and compares the file's extended attributes with what the window shows. A test
 * writes the file, opens it, changes it behind the window's back where a conflict is wanted,
 * edits, and then closes the window and answers the alerts. The order matters: the window has to
 * load the old values before the outside write. Changes to different attributes are merged,
 * changes to the same one raise a question, and a refused save leaves the file as it was.
 */
#include "EntryWindowFixture.h"
#include "tests/support/TestProcess.h"

#include "editors/TaskWindow.h"
#include "entries/Task.h"

#include <app/AppDefs.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextView.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// The file system type that statfs reports for ext4; ext2 and ext3 share the same value.
const long kExt4Magic = 0xEF53;

// A snapshot to compare before and after a save. The map makes the order in which the names are
// listed irrelevant, and an attribute that cannot be read still gets an entry, so it is not
// mistaken for a missing one.
std::map<std::string, std::string> AllXattrs(const std::string& path)
{
    std::map<std::string, std::string> all;
    for (const std::string& name : ListXattrs(path))
        all[name] = GetXattr(path, name).value_or("(unreadable)");
    return all;
}

// setfattr reads a value starting with 0x as hexadecimal, which lets zero bytes and other
// unprintable ones through an argument: the bytes 'A' and 0 become 0x4100.
std::string Hex(const std::string& bytes)
{
    std::string hex = "0x";
    char digits[3];
    // The unsigned type keeps bytes from 0x80 up from being sign-extended: 0xC3 would otherwise
    // print as ffffffc3 and be cut to "ff" by the small buffer.
    for (unsigned char byte : bytes) {
        snprintf(digits, sizeof(digits), "%02x", byte);
        hex += digits;
    }
    return hex;
}

// Another program writes the file: the real setfattr, as a user would from a shell.
bool RunSetfattr(const std::string& path, const std::string& name, const std::string& value)
{
    TestProcess::Options options;
    options.program = "setfattr";
    // The "user." prefix is added here, so callers pass the bare name. Direct calls of SetXattr
    // have to spell it out.
    options.arguments = { "-n", "user." + name, "-v", Hex(value), path };
    TestProcess setfattr(options);
    const TestProcess::Outcome& outcome = setfattr.Finish();
    EXPECT_EQ(outcome.status, 0) << setfattr.Describe();
    return outcome.status == 0;
}

// The tests that need the tool skip themselves when it is not found, so its absence does not count
// as a failure.
bool HaveSetfattr()
{
    return !TestProcess::FindProgram("setfattr").empty();
}

// What the entry windows do when the save meets another writer of the file, or a file system that
// refuses a value.
class PimEntryWindowTest : public EntryWindowFixture {
protected:
    void SetUp() override
    {
        EntryWindowFixture::SetUp();
        // The folder has to be there before TaskFile puts a file into it.
        MakeFolder("Tasks");
    }

    // The common starting point: priority 1, status 20 and the summary "before". A test's edits
    // and outside writes have to differ from these values to count as changes.
    std::string TaskFile(const std::string& description = "notes")
    {
        return MakeFile("Tasks/Groceries", "text/task",
            { { "TASK:priority", TypedNumber<int32>("LONG", 1) }, { "TASK:status", TypedNumber<int16>("SHRT", 20) },
                { "TASK:summary", TypedText("before") }, { "TASK:description", TypedText(description) },
                { "TASK:category", TypedText("") } });
    }

    // Call this before the outside write, since the window's later save is judged against what was
    // loaded here.
    TaskWindow* OpenTaskFile(const std::string& path) { return Open(new TaskWindow(new Task(RefFor(path)))); }

    // Closes the window, answers the save prompt with Save and waits for the conflict alert.
    BWindow* SaveAndWaitForConflict(BWindow* window)
    {
        // A missing prompt is reported without ending the test here. The result is null when no
        // conflict alert comes, so callers have to check it.
        EXPECT_NE(CloseAndWaitForPrompt(window), nullptr) << "no save prompt";
        EXPECT_TRUE(fTester.PressAlertButton("Save"));
        return fTester.WaitForWindow("Changed elsewhere");
    }
};

TEST_F(PimEntryWindowTest, AnotherProgramsChangeSurvivesTheWindowsSave)
{
    if (!HaveSetfattr())
        GTEST_SKIP() << "setfattr is not installed (scripts/install-deps installs attr)";
    std::string path = TaskFile();
    TaskWindow* window = OpenTaskFile(path);

    ASSERT_TRUE(RunSetfattr(path, "TASK:summary", TypedText("changed in a shell")));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "priority"), "3"));
    EXPECT_EQ(Shown(window, "summary"), "before") << "the window shows what it loaded";

    ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Save"));
    EXPECT_EQ(fTester.WaitForWindow("Changed elsewhere", 0), nullptr) << "no conflict, no question";
    // Each value comes from whoever changed it: the summary from the shell, the priority from the
    // window. The description, which neither touched, stays as loaded.
    EXPECT_EQ(Attr(path, "TASK:summary"), TypedText("changed in a shell"));
    EXPECT_EQ(Attr(path, "TASK:priority"), TypedNumber<int32>("LONG", 3));
    EXPECT_EQ(Attr(path, "TASK:description"), TypedText("notes"));
}

// One way of answering the conflict alert. A row with a button ignores its key, which is then 0; a
// row without one presses the key. The last flag tells which of the two outcomes the test expects.
struct ConflictAnswer {
    const char* name;
    const char* button; // null: a key
    uint32 key;
    bool overwrites;
    friend void PrintTo(const ConflictAnswer& row, std::ostream* out) { *out << row.name; }
};

class ConflictAnswerTest : public PimEntryWindowTest, public testing::WithParamInterface<ConflictAnswer> { };

TEST_P(ConflictAnswerTest, BothChangingTheSummaryAsksBeforeOverwriting)
{
    if (!HaveSetfattr())
        GTEST_SKIP() << "setfattr is not installed (scripts/install-deps installs attr)";
    const ConflictAnswer& answer = GetParam();
    std::string path = TaskFile();
    TaskWindow* window = OpenTaskFile(path);

    ASSERT_TRUE(RunSetfattr(path, "TASK:summary", TypedText("theirs")));
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " and mine"));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "priority"), "2"));
    // The text is read back from the window, so the test does not depend on where the caret put
    // the typed part.
    const BString mine = Shown(window, "summary");
    ASSERT_NE(mine, "before");
    // Taken after the outside write and before the save, so it holds exactly what a cancelled save
    // must leave in place.
    const std::map<std::string, std::string> theirs = AllXattrs(path);

    BWindow* alert = SaveAndWaitForConflict(window);
    ASSERT_NE(alert, nullptr) << "the conflict was not asked about";
    std::vector<BString> texts = AlertTexts(alert);
    // The message comes first and the two buttons follow in order.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_NE(texts[0].Std().find("Another program has changed the summary of this entry"), std::string::npos)
        << texts[0].String();
    EXPECT_EQ(texts[1], "Overwrite");
    EXPECT_EQ(texts[2], "Cancel");
    BAlert* conflict = static_cast<BAlert*>(alert);
    Locked(conflict, [&] {
        // Button 1 is Cancel, and it answers both Escape and Enter, so a key pressed in haste does
        // not overwrite anything.
        EXPECT_EQ(conflict->Shortcut(1), static_cast<char>(B_ESCAPE));
        EXPECT_EQ(conflict->DefaultButton(), conflict->ButtonAt(1)) << "Enter keeps the other program's text";
    });

    if (answer.button != nullptr) {
        ASSERT_TRUE(fTester.PressAlertButton(answer.button));
    } else {
        // A key goes to the active window, so the alert has to be active before one is pressed.
        // Pressing a button by its label needs no such wait.
        ASSERT_TRUE(fTester.WaitFor([&] { return alert->IsActive(); }));
        ASSERT_TRUE(fTester.PressKey(alert, answer.key));
    }

    if (answer.overwrites) {
        ASSERT_TRUE(fTester.WaitForWindowClosed(window));
        EXPECT_EQ(ClosedCount(), 1);
        EXPECT_EQ(Attr(path, "TASK:summary"), TypedText(mine.Std()));
        EXPECT_EQ(Attr(path, "TASK:priority"), TypedNumber<int32>("LONG", 2));
        // The window has closed with its edits written, so the checks below, which need it open,
        // do not apply.
        return;
    }
    ASSERT_TRUE(fTester.WaitForWindowClosed(alert));
    EXPECT_TRUE(fTester.IsShown(window));
    EXPECT_EQ(ClosedCount(), 0);
    EXPECT_EQ(Shown(window, "summary"), mine) << "the edits stay in the window";
    EXPECT_EQ(Shown(window, "priority"), "2");
    EXPECT_EQ(AllXattrs(path), theirs) << "nothing is written, not even the priority";

    // The next attempt asks again; overwritten then.
    BWindow* again = SaveAndWaitForConflict(window);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(fTester.PressAlertButton("Overwrite"));
    ASSERT_TRUE(fTester.WaitForWindowClosed(window));
    EXPECT_EQ(Attr(path, "TASK:summary"), TypedText(mine.Std()));
}

TEST_F(PimEntryWindowTest, ConflictAlertNamesEveryFieldAndShowsItsTextsWhole)
{
    std::string path = TaskFile();
    TaskWindow* window = OpenTaskFile(path);
    // These writes go straight through the system call, so this test also runs where setfattr is
    // not installed.
    ASSERT_TRUE(SetXattr(path, "user.TASK:summary", TypedText("theirs")));
    ASSERT_TRUE(SetXattr(path, "user.TASK:priority", TypedNumber<int32>("LONG", 3)));
    ASSERT_TRUE(SetXattr(path, "user.TASK:description", TypedText("theirs")));
    ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " and mine"));
    ASSERT_TRUE(fTester.ChooseMenuItem(View(window, "priority"), "2"));
    ASSERT_TRUE(fTester.TypeText(View(window, "description"), " and mine"));

    BWindow* alert = SaveAndWaitForConflict(window);
    ASSERT_NE(alert, nullptr);
    std::vector<BString> texts = AlertTexts(alert);
    ASSERT_FALSE(texts.empty());
    // The sentence has an order of its own, priority before summary, whatever the order of the
    // writes and edits above.
    EXPECT_NE(texts[0].Std().find("changed the priority, summary and description of this entry"), std::string::npos)
        << texts[0].String();
    EXPECT_NE(texts[0].Std().find("you have changed them too"), std::string::npos) << texts[0].String();
    BAlert* conflict = static_cast<BAlert*>(alert);
    for (BView* view : { static_cast<BView*>(conflict->TextView()), static_cast<BView*>(conflict->ButtonAt(0)),
             static_cast<BView*>(conflict->ButtonAt(1)) })
        EXPECT_TRUE(fTester.ShowsTextWhole(view));
    std::filesystem::create_directories(WENDLOW_SCREENSHOT_DIR);
    EXPECT_TRUE(fTester.SaveScreenshot(alert, (std::string(WENDLOW_SCREENSHOT_DIR) + "/save_conflict.png").c_str()));
    ASSERT_TRUE(fTester.PressAlertButton("Cancel"));
}

// Overwrite is the only row that writes; the Cancel button, Escape and Enter must all leave the
// file alone. The row's name ends the test's name, as in
// Answers/ConflictAnswerTest.BothChangingTheSummaryAsksBeforeOverwriting/Escape.
INSTANTIATE_TEST_SUITE_P(Answers, ConflictAnswerTest,
    testing::Values(ConflictAnswer { "Overwrite", "Overwrite", 0, true },
        ConflictAnswer { "Cancel", "Cancel", 0, false }, ConflictAnswer { "Escape", nullptr, B_ESCAPE, false },
        ConflictAnswer { "Enter", nullptr, B_ENTER, false }),
    [](const testing::TestParamInfo<ConflictAnswer>& info) { return std::string(info.param.name); });

// The long description does not fit, and the summary written just before it is taken back: on ext4,
// where all attributes of a file share one block, and past the kernel's 64 KiB for one value on a file
// system that holds a value nearly that long.
TEST_F(PimEntryWindowTest, FailedSaveLeavesTheFileAsItWasAndDontSaveKeepsIt)
{
    // The keyword is needed because a function and a structure share the name statfs.
    struct statfs info = {};
    ASSERT_EQ(statfs(PathOf("Tasks").c_str(), &info), 0);
    // The typing below adds 400 bytes: 65300 + 400 = 65700 passes the limit of 65536, while 3800 +
    // 400 = 4200 can only fail where the attributes have to share one small block.
    for (size_t stored : { size_t(3800), size_t(65300) }) {
        SCOPED_TRACE(stored);
        std::string path = TaskFile();
        // Tells whether the file system takes the starting value at all; without that there is
        // nothing to open and lengthen.
        const bool fits = SetXattr(path, "user.TASK:description", TypedText(std::string(stored, 'x')));
        // 400 more bytes pass 64 KiB in the long row; in the short one only ext4's one block.
        const bool refused
            = stored > 60000 || (info.f_type == kExt4Magic && !SetXattr(path, "user.probe", std::string(5000, 'x')));
        // The probe may have been stored, so it is removed before the snapshot is taken. Where it
        // was never set the call fails, which does no harm.
        lremovexattr(path.c_str(), "user.probe");
        // Only this row is left out, with a note in the output; the other may still run on the
        // same file system.
        if (!fits || !refused) {
            std::printf("[ STEP ] %zu bytes: %s\n", stored,
                fits ? "not an ext4 whose one block holds all attributes of a file" : "no value this long fits here");
            // Both rows use the same file name, so the file is removed to let the next one start
            // from a new file.
            unlink(path.c_str());
            continue;
        }
        const std::map<std::string, std::string> before = AllXattrs(path);
        TaskWindow* window = OpenTaskFile(path);

        ASSERT_TRUE(fTester.TypeText(View(window, "summary"), " and after"));
        ASSERT_TRUE(fTester.TypeText(View(window, "description"), std::string(400, 'y').c_str()));
        const BString summary = Shown(window, "summary");

        ASSERT_NE(CloseAndWaitForPrompt(window), nullptr);
        ASSERT_TRUE(fTester.PressAlertButton("Save"));
        BWindow* failure = fTester.WaitForWindow("Not saved");
        ASSERT_NE(failure, nullptr) << "the failure was not reported";
        std::vector<BString> texts = AlertTexts(failure);
        ASSERT_FALSE(texts.empty());
        EXPECT_NE(texts[0].Std().find("could not be saved"), std::string::npos) << texts[0].String();
        ASSERT_TRUE(fTester.PressAlertButton("OK"));
        ASSERT_TRUE(fTester.WaitForWindowClosed(failure));

        EXPECT_EQ(AllXattrs(path), before) << "the summary typed before the long text is not on disk";
        std::optional<std::string> shown = Attr(path, "TASK:summary");
        EXPECT_EQ(shown, TypedText("before"));
        EXPECT_TRUE(fTester.IsShown(window));
        EXPECT_EQ(Shown(window, "summary"), summary) << "the window keeps the edits";
        // The text is plain ASCII, so characters and bytes agree: the short row shows 3800 + 400 =
        // 4200.
        EXPECT_EQ(Shown(window, "description").Length(), static_cast<int32>(stored + 400));

        // The failed save has left the window with unsaved edits, so closing it asks again. This
        // answer drops them, and the file must still equal the first snapshot.
        ASSERT_NO_FATAL_FAILURE(CloseAnswering(window, "Don't Save"));
        EXPECT_EQ(AllXattrs(path), before);
        unlink(path.c_str());
    }
}

} // namespace
