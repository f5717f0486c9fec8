#pragma once

#include "TestWindows.h"

#include <interface/Font.h>
#include <interface/View.h>
#include <interface/Window.h>
#include <interface/testing/InterfaceTester.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

// A window with a panel-coloured background to put widgets on, the driver, and the log of what the
// window received. The test's thread is the display thread; the window's views are touched with its
// lock, on a thread of their own.
class WidgetTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (fWindow == nullptr || fLog.windowDeleted.load())
            return;
        if (!fShown) {
            fWindow->Quit(); // its builder, this thread, still holds its lock
            return;
        }
        tester.RunOnThread([&] {
            if (fWindow->Lock())
                fWindow->Quit();
        });
    }

    RecordingWindow* MakeWindow(BRect frame = BRect(200, 100, 500, 350), const char* title = "Widgets")
    {
        fWindow = new RecordingWindow(&fLog, frame, title);
        fBackground = new BView(fWindow->Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
        fBackground->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        fWindow->AddChild(fBackground);
        return fWindow;
    }

    // Adds a view to the background, before the window is shown.
    template <typename View> View* Add(View* view)
    {
        fBackground->AddChild(view);
        return view;
    }

    void ShowAndWait()
    {
        fShown = true;
        fWindow->Show();
        ASSERT_NE(tester.WaitForWindow(fWindow->Title()), nullptr) << fWindow->Title();
    }

    // Runs the function on a thread of its own with the window locked, as the window's users do.
    template <typename Function> void Locked(Function&& function)
    {
        tester.RunOnThread([&] {
            ASSERT_TRUE(fWindow->Lock());
            function();
            fWindow->Unlock();
        });
    }

    // Posts a marker and waits for it: everything the window was sent before has then arrived.
    void Settle()
    {
        const uint32 marker = 'mrk0' + fMarkers++;
        fWindow->PostMessage(marker);
        ASSERT_TRUE(tester.WaitFor([&] { return fLog.Count(marker) == 1; }));
    }

    // Saves the window into the build's screenshot folder, for a person to look at.
    void SaveScreenshot(const char* name)
    {
        const std::string directory = WENDLOW_SCREENSHOT_DIR;
        mkdir(directory.c_str(), 0755);
        const std::string path = directory + "/" + name + ".png";
        EXPECT_TRUE(tester.SaveScreenshot(fWindow, path.c_str())) << path;
    }

    // The plain font's height unit that windows lay out in: ascent plus descent.
    static float FontHeight()
    {
        font_height height;
        be_plain_font->GetHeight(&height);
        return height.ascent + height.descent;
    }

    BInterfaceTester tester;
    MessageLog fLog;
    RecordingWindow* fWindow = nullptr;
    BView* fBackground = nullptr;
    int fMarkers = 0;
    bool fShown = false;
};
