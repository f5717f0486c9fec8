#include "editors/AlarmField.h"

#include "catalog/TextFold.h"
#include "editors/AlarmWindow.h"
#include "editors/MessageCodes.h"

#include <app/Message.h>
#include <interface/Font.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/SeparatorItem.h>

#include <algorithm>
#include <string>

namespace {

// The same alarms: the windows load no iCalendar library, so the text is compared as it is; alarms
// written another way ("-PT60M") show as Custom… and are kept as they are.
bool SameAlarms(const std::optional<BString>& a, const std::optional<BString>& b)
{
    return a == b;
}

// A time before the start as a trigger, in the largest unit that holds it whole.
BString Before(time_t seconds)
{
    if (seconds % 86400 == 0)
        return BString("-P" + std::to_string(seconds / 86400) + "D");
    if (seconds % 3600 == 0)
        return BString("-PT" + std::to_string(seconds / 3600) + "H");
    if (seconds % 60 == 0)
        return BString("-PT" + std::to_string(seconds / 60) + "M");
    return BString("-PT" + std::to_string(seconds) + "S");
}

} // namespace

std::vector<AlarmField::Choice> AlarmField::Choices(const char* atLabel)
{
    return {
        { "Auto", std::nullopt },
        { "Off", BString("") },
        { atLabel, BString("PT0S") },
        { "5 min", BString("-PT5M") },
        { "15 min", BString("-PT15M") },
        { "30 min", BString("-PT30M") },
        { "1 hour", BString("-PT1H") },
        { "1 day", BString("-P1D") },
    };
}

AlarmField::AlarmField(
    BRect frame, float divider, float buttonRoom, const char* atLabel, const std::optional<BString>& stored)
    : fChoices(Choices(atLabel))
    , fFrame(frame)
    , fDivider(divider)
    , fButtonRoom(buttonRoom)
    , fStored(stored)
{
    fMenu = new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
    for (const Choice& choice : fChoices)
        fMenu->AddItem(new BMenuItem(choice.label, new BMessage(MSG_ALARM_CHOSEN), 0, 0));
    fCustomItem = new BMenuItem("Custom…", new BMessage(MSG_ALARM_CHOSEN), 0, 0);
    fMenu->AddItem(fCustomItem);
    Show(stored);

    fField = new BMenuField(frame, "alarm", "Alarm: ", fMenu, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    fField->SetDivider(divider);
    fField->SetAccessibleName("Alarm");
    Fit();
}

void AlarmField::Fit()
{
    // Right-aligned: the field grows to the left so that the marked choice shows whole in it.
    BMenuItem* marked = fMenu->FindMarked();
    const float text = marked != nullptr ? be_plain_font->StringWidth(marked->Label()) : 0;
    const float left = std::min(fFrame.left, fFrame.right - fDivider - text - fButtonRoom);
    const BRect now = fField->Frame();
    fField->MoveTo(left, now.top);
    fField->ResizeTo(fFrame.right - left, now.Height());
}

void AlarmField::Show(const std::optional<BString>& value)
{
    BMenuItem* marked = nullptr;
    for (size_t i = 0; i < fChoices.size() && marked == nullptr; i++) {
        if (SameAlarms(fChoices[i].value, value))
            marked = fMenu->ItemAt(static_cast<int32>(i));
    }
    if (marked == nullptr) {
        // What the choices cannot show: named, and its text shown as it is.
        fCustom = value;
        const BString text = TextFold::OneLine(value ? value->String() : "");
        if (fTextItem == nullptr) {
            fMenu->AddSeparatorItem();
            fTextItem = new BMenuItem(text.String(), nullptr, 0, 0);
            fTextItem->SetEnabled(false);
            fMenu->AddItem(fTextItem);
        } else
            fTextItem->SetLabel(text.String());
        marked = fCustomItem;
    }
    marked->SetMarked(true);
    fLastMarked = marked;
}

bool AlarmField::HandleMessage(BMessage* message)
{
    if (message->what != MSG_ALARM_CHOSEN)
        return false;
    void* source = nullptr;
    if (message->FindPointer("source", &source) == B_OK && source == fCustomItem)
        Ask();
    else {
        fTouched = true;
        fLastMarked = fMenu->FindMarked();
    }
    Fit();
    return true;
}

void AlarmField::Ask()
{
    std::optional<time_t> seconds = (new AlarmWindow())->Go();
    if (!seconds) {
        if (fLastMarked != nullptr)
            fLastMarked->SetMarked(true);
        return;
    }
    fTouched = true;
    Show(Before(*seconds));
}

std::optional<BString> AlarmField::Value() const
{
    BMenuItem* marked = fMenu->FindMarked();
    if (marked == fCustomItem)
        return SameAlarms(fCustom, fStored) ? fStored : fCustom;
    if (marked == nullptr)
        return fStored;
    const int32 index = fMenu->IndexOf(marked);
    if (index < 0 || index >= static_cast<int32>(fChoices.size()))
        return fStored;
    const std::optional<BString>& value = fChoices[static_cast<size_t>(index)].value;
    // A choice that means what is stored keeps the stored text as it is.
    return SameAlarms(value, fStored) ? fStored : value;
}
