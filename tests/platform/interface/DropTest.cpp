/*
 * Drops files on shown windows and checks which handler gets the B_SIMPLE_DATA message and which
 * paths its refs hold. The fixture makes a window and a background view that record into one
 * shared log, where an entry's handler tells the receivers apart. A case builds its view tree
 * first, then calls Show(), drops through the tester and waits for the log to reach the expected
 * count before reading it, since the messages are handled on another thread.
 */
#include "TestWindows.h"
#include "tests/support/TempFolder.h"

#include <app/AppDefs.h>
#include <interface/Box.h>
#include <interface/TextControl.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>
#include <storage/Entry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Files dragged in from the file manager, in a fresh folder per case.
class DropTest : public testing::Test {
protected:
    void SetUp() override
    {
        fFolder = fTemp.Path();
        ASSERT_FALSE(fFolder.empty());
        fWindow = new RecordingWindow(&fLog);
        // Not attached here: each case adds its own views, or resizes the background, before it
        // goes into the window.
        fBackground = new RecordingView(&fLog, BRect(0, 0, 300, 250), "background");
    }

    void TearDown() override
    {
        // A window that was never shown is not running and quits directly; a running one is locked
        // first.
        if (!fWindow->IsRunning()) {
            fWindow->Quit();
        } else {
            tester.RunOnThread([&] {
                if (fWindow->Lock())
                    fWindow->Quit();
            });
        }
    }

    BString MakeFile(const std::string& name)
    {
        const std::string path = fFolder + "/" + name;
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        // EXPECT, because ASSERT works only in functions that return void.
        EXPECT_GE(fd, 0) << path;
        close(fd);
        return BString(path);
    }

    void Show()
    {
        fWindow->Show();
        ASSERT_NE(tester.WaitForWindow(fWindow->Title()), nullptr);
    }

    // The paths of the refs of the drops the handler got.
    std::vector<std::vector<std::string>> DropsTo(const void* handler)
    {
        std::vector<std::vector<std::string>> drops;
        for (const MessageLog::Entry& entry : fLog.Of(B_SIMPLE_DATA)) {
            // Matched by address alone, so one function serves views and the window.
            if (entry.handler != handler)
                continue;
            std::vector<std::string> paths;
            entry_ref ref;
            for (int32 i = 0; entry.message.FindRef("refs", i, &ref) == B_OK; i++)
                paths.push_back(ref.Path().String());
            // One list per message: the outer size counts drops, the inner one files. A message
            // without refs still counts, as an empty list.
            drops.push_back(paths);
        }
        return drops;
    }

    BInterfaceTester tester;
    MessageLog fLog;
    RecordingWindow* fWindow = nullptr;
    RecordingView* fBackground = nullptr;
    TempFolder fTemp;
    std::string fFolder;
};

} // namespace

TEST_F(DropTest, DroppedFilesReachTheViewUnderThePointerInOrder)
{
    auto* list = new RecordingView(&fLog, BRect(10, 10, 150, 100), "list");
    fBackground->AddChild(list);
    fWindow->AddChild(fBackground);
    Show();

    // Names that URLs must escape, and one that is not UTF-8.
    const std::vector<BString> paths = { MakeFile("plain"), MakeFile("with space & 50%"), MakeFile("hash#?.txt"),
        MakeFile("caf\xe9"), MakeFile("\xc3\xa9t\xc3\xa9") };
    ASSERT_TRUE(tester.DropFiles(list, paths));
    // Five files make one message, not five.
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(B_SIMPLE_DATA) == 1; }));

    const auto drops = DropsTo(list);
    ASSERT_EQ(drops.size(), 1u);
    ASSERT_EQ(drops[0].size(), paths.size());
    for (size_t i = 0; i < paths.size(); i++)
        EXPECT_EQ(drops[0][i], std::string(paths[i].String()));
    EXPECT_NE(fLog.Of(B_SIMPLE_DATA)[0].thread, std::this_thread::get_id());
}

TEST_F(DropTest, TheDeepestViewGetsTheDropAndTheWindowWhereThereIsNone)
{
    auto* box = new BBox(BRect(10, 10, 140, 150), "box");
    auto* inner = new RecordingView(&fLog, BRect(10, 20, 100, 80), "inner");
    box->AddChild(inner);
    // Narrowed from 300 to 150, so that x = 250 lies beside the background; at its full width it
    // would take the third drop itself.
    fBackground->ResizeTo(150, 250);
    fBackground->AddChild(box);
    fWindow->AddChild(fBackground);
    Show();
    const BString file = MakeFile("one");

    ASSERT_TRUE(tester.DropFiles(inner, { file }));
    // On the box's own area the drop goes up from the box (which takes none) to the background.
    ASSERT_TRUE(tester.DropFiles(box, BPoint(120, 100), { file }));
    // Right of the background, no view: the window.
    EXPECT_EQ(tester.ShownFrame(fBackground), BRect(0, 0, 150, 250));
    ASSERT_TRUE(tester.DropFiles(fBackground, BPoint(250, 100), { file }));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(B_SIMPLE_DATA) == 3; }));

    // One drop each accounts for all three messages, so none was delivered to two handlers.
    EXPECT_EQ(DropsTo(inner).size(), 1u);
    EXPECT_EQ(DropsTo(fBackground).size(), 1u);
    EXPECT_EQ(DropsTo(fWindow).size(), 1u);
}

TEST_F(DropTest, DropOnATextFieldIsAFileDropNotText)
{
    // The text is there to show a change: a drop taken as text would alter "kept".
    auto* field = new BTextControl(BRect(10, 10, 200, 30), "field", nullptr, "kept", nullptr);
    fBackground->AddChild(field);
    fWindow->AddChild(fBackground);
    Show();
    const BString file = MakeFile("person");

    ASSERT_TRUE(tester.DropFiles(field, { file }));
    ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(B_SIMPLE_DATA) == 1; }));
    // The text control passes what it does not handle up to its parent.
    const auto drops = DropsTo(fBackground);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0], std::vector<std::string> { file.String() });
    EXPECT_STREQ(field->Text(), "kept");
}
