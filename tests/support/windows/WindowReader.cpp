/*
 * Finds views by name and reads their text through the tester, recording a failure in the running
 * case when one is missing. The waiting read repeats the plain read, which relies on the lookup.
 */
#include "tests/support/windows/WindowReader.h"

#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include <gtest/gtest.h>

BView* WindowReader::View(BWindow* window, const char* name)
{
    BView* view = fTester.FindView(window, name);
    EXPECT_NE(view, nullptr) << "no view named " << name;
    return view;
}

BString WindowReader::Shown(BWindow* window, const char* name)
{
    BView* view = View(window, name);
    return view != nullptr ? fTester.ShownText(view) : BString("(no view)");
}

// Every poll goes through View(), so the view has to exist before the wait: a poll without it
// already records a failure.
bool WindowReader::WaitForShown(BWindow* window, const char* name, const BString& text)
{
    if (fTester.WaitFor([&] { return Shown(window, name) == text; }))
        return true;
    ADD_FAILURE() << name << " shows \"" << Shown(window, name).String() << "\", not \"" << text.String() << "\"";
    return false;
}

std::vector<BString> WindowReader::AlertTexts(BWindow* window)
{
    BAlert* alert = dynamic_cast<BAlert*>(window);
    EXPECT_NE(alert, nullptr) << "not an alert";
    if (alert == nullptr)
        return {};
    std::vector<BString> texts { fTester.ShownText(alert->TextView()) };
    // A BAlert has at most three buttons; the null check skips those this one lacks.
    for (int32 index = 0; index < 3; index++) {
        if (BButton* button = alert->ButtonAt(index))
            texts.push_back(fTester.ShownText(button));
    }
    return texts;
}
