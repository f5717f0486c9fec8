#include "widgets/DateSelectionItem.h"

#include <interface/Font.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <kernel/OS.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The years a date can have: what four digits hold and every reader of entries shows.
const int kFirstYear = 1;
const int kLastYear = 9999;

// An empty, radio-mode menu whose field shows the marked item's label.
BPopUpMenu* NewMenu()
{
    return new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
}

// Items for first..last, two digits below 10 unless plain; the item at `marked` marked.
BPopUpMenu* NewNumberMenu(int first, int last, bool twoDigits, int marked)
{
    BPopUpMenu* menu = NewMenu();
    for (int value = first; value <= last; value++) {
        char label[16];
        snprintf(label, sizeof(label), twoDigits ? "%02d" : "%d", value);
        menu->AddItem(new BMenuItem(label, nullptr));
    }
    menu->ItemAt(marked)->SetMarked(true);
    return menu;
}

long MarkedValue(const BMenuField* field)
{
    const BMenuItem* item = field->Menu()->FindMarked();
    return item != nullptr ? strtol(item->Label(), nullptr, 10) : 0;
}

void Mark(BMenuField* field, int32 index)
{
    BMenuItem* item = field->Menu()->ItemAt(index);
    if (item != nullptr)
        item->SetMarked(true);
}

} // namespace

DateSelectionItem::DateSelectionItem(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags)
    , fEnabled(true)
{
    const BRect bounds = Bounds();
    const float w4 = be_plain_font->StringWidth("1970");
    const float w2 = be_plain_font->StringWidth("01");
    const uint32 mode = B_FOLLOW_LEFT | B_FOLLOW_TOP;
    const uint32 viewFlags = B_WILL_DRAW | B_NAVIGABLE;

    float left = 0;
    fYearField = new BMenuField(
        BRect(left, 0, bounds.right, bounds.bottom), "year", nullptr, GetYearMenu(), false, mode, viewFlags);
    left += w4 + 20;
    fMonthField = new BMenuField(
        BRect(left, 0, bounds.right, bounds.bottom), "month", nullptr, GetMonthMenu(), false, mode, viewFlags);
    left += w2 + 20;
    fDayField = new BMenuField(
        BRect(left, 0, bounds.right, bounds.bottom), "day", nullptr, GetDayMenu(), false, mode, viewFlags);
    left += w2 + 20;
    // The label "at" keeps its 20 pixels at the small font, and grows with a larger one.
    const float divider = std::max(20.0f, be_plain_font->StringWidth("at") + 9);
    fHourField = new BMenuField(
        BRect(left, 0, left + divider + w2, bounds.bottom), "hour", "at", GetHourMenu(), false, mode, viewFlags);
    fHourField->SetDivider(divider);
    left += w2 + divider + 20;
    // The minute pop-up gets the rest of the row, so that it shows whole inside the item whatever
    // width its label takes.
    fMinuteField = new BMenuField(
        BRect(left, 0, bounds.right, bounds.bottom), "minute", nullptr, GetMinuteMenu(), false, mode, viewFlags);

    // Only the hour field has a label ("at"), and it does not say what the field is.
    fYearField->SetAccessibleName("Year");
    fMonthField->SetAccessibleName("Month");
    fDayField->SetAccessibleName("Day");
    fHourField->SetAccessibleName("Hour");
    fMinuteField->SetAccessibleName("Minute");
    AddChild(fYearField);
    AddChild(fMonthField);
    AddChild(fDayField);
    AddChild(fHourField);
    AddChild(fMinuteField);

    SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    SetDate(real_time_clock());
}

DateSelectionItem::~DateSelectionItem() = default;

time_t DateSelectionItem::GetDate() const
{
    if (!fEnabled)
        return 0;

    struct tm when = {};
    when.tm_year = static_cast<int>(MarkedValue(fYearField) - 1900);
    when.tm_mon = static_cast<int>(MarkedValue(fMonthField) - 1);
    when.tm_mday = static_cast<int>(MarkedValue(fDayField));
    when.tm_hour = static_cast<int>(MarkedValue(fHourField));
    when.tm_min = static_cast<int>(MarkedValue(fMinuteField));
    when.tm_sec = 0;
    when.tm_isdst = -1;
    return mktime(&when);
}

void DateSelectionItem::SetDate(time_t when)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr)
        return;

    MarkYear(local.tm_year + 1900);
    Mark(fMonthField, local.tm_mon);
    Mark(fDayField, local.tm_mday - 1);
    Mark(fHourField, local.tm_hour);
    int32 quarter = 0;
    if (local.tm_min > 44)
        quarter = 3;
    else if (local.tm_min > 29)
        quarter = 2;
    else if (local.tm_min > 14)
        quarter = 1;
    Mark(fMinuteField, quarter);
}

void DateSelectionItem::MarkYear(int year)
{
    // A year beyond the offered ten gets an item of its own, in order before or after them: marking
    // another year instead would write a wrong date back once the user changed any other field. One
    // that no entry can hold gets none.
    if (year < kFirstYear || year > kLastYear)
        return;
    BMenu* menu = fYearField->Menu();
    int32 index = 0;
    for (; index < menu->CountItems(); index++) {
        const long offered = strtol(menu->ItemAt(index)->Label(), nullptr, 10);
        if (offered == year) {
            menu->ItemAt(index)->SetMarked(true);
            return;
        }
        if (offered > year)
            break;
    }
    char label[16];
    snprintf(label, sizeof(label), "%d", year);
    BMenuItem* item = new BMenuItem(label, nullptr);
    menu->AddItem(item, index);
    item->SetMarked(true);
}

bool DateSelectionItem::IsEnabled() const
{
    return fEnabled;
}

void DateSelectionItem::SetEnabled(bool on)
{
    fEnabled = on;
    fYearField->SetEnabled(on);
    fMonthField->SetEnabled(on);
    fDayField->SetEnabled(on);
    fHourField->SetEnabled(on);
    fMinuteField->SetEnabled(on);
}

BPopUpMenu* DateSelectionItem::GetYearMenu()
{
    const time_t now = real_time_clock();
    struct tm local = {};
    localtime_r(&now, &local);
    const int year = local.tm_year + 1900;
    // Times are 64 bits wide: the ten years go on past 2038, up to the last year a date can have.
    const int first = std::clamp(year, kFirstYear, kLastYear);
    return NewNumberMenu(first, std::min(first + 9, kLastYear), false, 0);
}

BPopUpMenu* DateSelectionItem::GetMonthMenu()
{
    return NewNumberMenu(1, 12, true, 0);
}

BPopUpMenu* DateSelectionItem::GetDayMenu()
{
    return NewNumberMenu(1, 31, true, 0);
}

BPopUpMenu* DateSelectionItem::GetHourMenu()
{
    return NewNumberMenu(0, 23, true, 12);
}

BPopUpMenu* DateSelectionItem::GetMinuteMenu()
{
    BPopUpMenu* menu = NewMenu();
    for (const char* label : { "00", "15", "30", "45" })
        menu->AddItem(new BMenuItem(label, nullptr));
    menu->ItemAt(0)->SetMarked(true);
    return menu;
}
