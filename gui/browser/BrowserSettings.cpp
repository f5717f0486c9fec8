/*
 * Keeps the browser window's frame, its selected tab and the column state of its two lists in a
 * settings message. Read checks each stored value and takes over just those that pass, so the
 * object's earlier values serve as defaults. Write removes the old fields before adding the new
 * ones and leaves other fields of the message alone. Both sides build the field names from the
 * same constants and field().
 */
#include "browser/BrowserSettings.h"

#include <app/Message.h>
#include <support/TypeConstants.h>

#include <cmath>
#include <string>

namespace {

const char* const kFrame = "browser:frame";
const char* const kTab = "browser:tab";

// For example, "tasks" and "widths" give "browser:tasks:widths".
std::string field(const char* list, const char* name)
{
    return std::string("browser:") + list + ":" + name;
}

// A count of values no larger than makes sense for a window: settings come from a file anyone may edit.
constexpr int32 kMostColumns = 32;
constexpr float kLargest = 100000;

// NaN and infinity fail as well as negative and huge values.
bool sane(float value)
{
    return std::isfinite(value) && value >= 0 && value <= kLargest;
}

void read_list(const BMessage& settings, const char* list, BrowserSettings::List* into)
{
    type_code type = 0;
    int32 count = 0;
    const std::string widths = field(list, "widths");
    // The type and count are checked before any value is read, so a huge count does not start the
    // loop.
    if (settings.GetInfo(widths.c_str(), &type, &count) == B_OK && type == B_FLOAT_TYPE && count <= kMostColumns) {
        std::vector<float> read;
        float width = 0;
        for (int32 i = 0; i < count && settings.FindFloat(widths.c_str(), i, &width) == B_OK; i++) {
            if (!sane(width) || width < 1)
                break;
            read.push_back(width);
        }
        // All widths or none: with 120, 0.5 and 80 the loop stops after one, 1 is not 3, and the
        // earlier widths stay.
        if (static_cast<int32>(read.size()) == count)
            into->widths = read;
    }
    int32 column = -1;
    // Accepts -1 to 31. The number of columns the list really has is not checked here.
    if (settings.FindInt32(field(list, "sort").c_str(), &column) == B_OK && column >= -1 && column < kMostColumns)
        into->sortColumn = column;
    bool ascending = true;
    if (settings.FindBool(field(list, "ascending").c_str(), &ascending) == B_OK)
        into->sortAscending = ascending;
}

status_t replace_list(BMessage* settings, const char* list, const BrowserSettings::List& from)
{
    const std::string widths = field(list, "widths");
    // AddFloat appends to a field. Without the removal, two old widths and two new ones would be
    // stored as four.
    settings->RemoveName(widths.c_str());
    status_t status = B_OK;
    for (float width : from.widths) {
        if (status == B_OK)
            status = settings->AddFloat(widths.c_str(), width);
    }
    const std::string sort = field(list, "sort");
    const std::string ascending = field(list, "ascending");
    settings->RemoveName(sort.c_str());
    settings->RemoveName(ascending.c_str());
    if (status == B_OK)
        status = settings->AddInt32(sort.c_str(), from.sortColumn);
    if (status == B_OK)
        status = settings->AddBool(ascending.c_str(), from.sortAscending);
    return status;
}

} // namespace

// May be given an empty message: each missing field leaves its member as it was.
void BrowserSettings::Read(const BMessage& settings)
{
    type_code type = 0;
    int32 count = 0;
    if (settings.GetInfo(kFrame, &type, &count) == B_OK && type == B_FLOAT_TYPE && count == 4) {
        float edges[4];
        bool ok = true;
        for (int32 i = 0; i < 4; i++)
            ok = ok && settings.FindFloat(kFrame, i, &edges[i]) == B_OK && std::isfinite(edges[i])
                && std::fabs(edges[i]) <= kLargest;
        const BRect read(edges[0], edges[1], edges[2], edges[3]);
        // Edges may be negative, but the frame must be at least 100 each way: left 50 and right
        // 150 just pass.
        if (ok && read.IsValid() && read.Width() >= 100 && read.Height() >= 100)
            frame = read;
    }
    int32 tab = 0;
    if (settings.FindInt32(kTab, &tab) == B_OK && (tab == 0 || tab == 1))
        selectedTab = tab;
    read_list(settings, "tasks", &tasks);
    read_list(settings, "appointments", &appointments);
}

// Returns the first error and adds nothing after it. The message may then hold part of the new
// settings.
status_t BrowserSettings::Write(BMessage* settings) const
{
    settings->RemoveName(kFrame);
    status_t status = B_OK;
    // An invalid frame is not stored, and the old one is already gone, so the next Read keeps its
    // default.
    if (frame.IsValid()) {
        // Read takes the edges by position, so this order must match its own.
        const float edges[4] = { frame.left, frame.top, frame.right, frame.bottom };
        for (float edge : edges) {
            if (status == B_OK)
                status = settings->AddFloat(kFrame, edge);
        }
    }
    settings->RemoveName(kTab);
    if (status == B_OK)
        status = settings->AddInt32(kTab, selectedTab);
    if (status == B_OK)
        status = replace_list(settings, "tasks", tasks);
    if (status == B_OK)
        status = replace_list(settings, "appointments", appointments);
    return status;
}
