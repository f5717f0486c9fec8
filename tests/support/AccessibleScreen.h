#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

// What a process shows to screen readers through AT-SPI, read by accessible_dump.py (pyatspi, as a
// screen reader reads it): its tables with their headers and cells, and its showing named controls
// with their extents on the screen, so that a test can read a list and click what it names.
//
// The program must be on the accessibility bus of its session bus: Qt joins it when a screen reader
// has switched accessibility on, or with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. at-spi2-core's bus
// launcher is started by the session bus on demand.
struct AccessibleTable {
    std::string name;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    // What each row's cells say besides their text (a reader says it with the cell), by column; rows
    // as above.
    std::vector<std::vector<std::pair<int, std::string>>> descriptions;

    // The texts of one column (by its header), top to bottom; empty for no such column.
    std::vector<std::string> Column(const std::string& header) const;
};

struct AccessibleControl {
    std::string role;
    std::string name; // empty for a control that takes the focus without a name
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text; // what its text shows (a field's, a menu field's choice)
    std::string value; // a slider's value, as a number; empty for none
    std::string states; // of focusable, focused, checked, enabled; comma-separated

    bool Has(const std::string& state) const;
};

// For failure messages: role, name, text, value and states.
std::ostream& operator<<(std::ostream& out, const AccessibleControl& control);

// A window as a reader announces it when it shows: its role ("frame", "dialog", "alert") and title.
struct AccessibleWindow {
    std::string role;
    std::string name;
    std::string states; // as a control's, and "modal"
};

struct AccessibleScreen {
    std::vector<AccessibleWindow> windows;
    // The roles of showing things that take the focus without a name (table cells aside).
    std::vector<std::string> unnamedFocusable;
    std::vector<AccessibleTable> tables;
    std::vector<AccessibleControl> controls;

    // The program to run with the process id as its argument; it prints what Parse reads and exits 2
    // when the process is not on the accessibility bus.
    static std::string Program();
    // False for output that is not the program's.
    static bool Parse(const std::string& output, AccessibleScreen* screen);

    // The first table with that first column header; null for none.
    const AccessibleTable* TableStartingWith(const std::string& header) const;
    // The first window of that title; null for none.
    const AccessibleWindow* FindWindow(const std::string& name) const;
    // The first showing control of that role and name; null for none.
    const AccessibleControl* Find(const std::string& role, const std::string& name) const;
};

// The one control of that role and name among controls; a failure saying how many there are otherwise.
::testing::AssertionResult FindOnlyControl(const std::vector<AccessibleControl>& controls, const std::string& role,
    const std::string& name, AccessibleControl* found);
