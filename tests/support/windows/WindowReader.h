#pragma once

#include <interface/testing/InterfaceTester.h>
#include <support/String.h>

#include <vector>

class BView;
class BWindow;

// Reads what a window's controls show, as the user sees them, through the kit's tester (each read on
// the display thread). A view that is not there is a failure of the running case, named in it.
class WindowReader {
public:
    explicit WindowReader(BInterfaceTester& tester)
        : fTester(tester)
    {
    }

    // The window's view of that name; null, and a failure, when there is none.
    BView* View(BWindow* window, const char* name);
    // The text the view shows; "(no view)" when there is none.
    BString Shown(BWindow* window, const char* name);
    // Waits until the view shows the text (what the user does reaches the window as a message); a
    // failure naming what it shows instead.
    bool WaitForShown(BWindow* window, const char* name, const BString& text);
    // An alert's texts: its text, then its buttons from left to right; nothing, and a failure, when the
    // window is not an alert.
    std::vector<BString> AlertTexts(BWindow* window);

private:
    BInterfaceTester& fTester;
};
