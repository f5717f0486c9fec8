#pragma once

#include <support/Rect.h>
#include <support/SupportDefs.h>

#include <vector>

class BMessage;

// What the browser window keeps of itself in the settings file: its frame, and for each list the
// column widths and the sort. Read leaves defaults for fields that are missing or of another type or
// count; Write replaces only these fields and leaves every other field of the message as it was.
struct BrowserSettings {
    struct List {
        std::vector<float> widths; // empty: the columns' own
        int32 sortColumn = -1;
        bool sortAscending = true;
    };

    BRect frame; // invalid: the window's own
    int32 selectedTab = 0;
    List tasks;
    List appointments;

    void Read(const BMessage& settings);
    status_t Write(BMessage* settings) const;
};
