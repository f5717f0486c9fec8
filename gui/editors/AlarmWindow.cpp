/*
 * Asks for a time span as a number and a unit and hands it, in seconds, to a caller that waits. Go
 * lends the window a pointer to its own local answer, shows the window and sleeps on a semaphore.
 * The window's thread takes the buttons' messages, has Seconds turn the texts into a number and
 * passes the result to End, which stores it and wakes Go. One table of units fills the menu and
 * drives the conversion, so a label picked there is found again.
 */
#include "editors/AlarmWindow.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/TextControl.h>
#include <interface/View.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

enum : uint32 {
    MSG_ALARM_OK = 'alok',
    MSG_ALARM_CANCEL = 'alcn',
};

const struct {
    const char* label;
    time_t seconds;
} kUnits[] = { { "minutes", 60 }, { "hours", 3600 }, { "days", 86400 } };

// Five digits at most keep std::stol within the range of long, so it cannot throw on a huge
// number.
const size_t kMostDigits = 5;

} // namespace

AlarmWindow::AlarmWindow()
    : BWindow(BRect(150, 150, 400, 220), "Custom Alarm", B_TITLED_WINDOW, B_NOT_ZOOMABLE | B_NOT_RESIZABLE,
        B_CURRENT_WORKSPACE)
{
    SetShownAsDialog();
    const float scale = std::max(1.0f, be_plain_font->LayoutScale());
    // Done before any view is made, since the background and the button positions are taken from
    // Bounds. At a scale of 1.5 the 250 by 70 window becomes 375 by 105.
    if (scale > 1)
        ResizeTo(std::round(Bounds().Width() * scale), std::round(Bounds().Height() * scale));
    BView* background = new BView(Bounds(), "background", B_FOLLOW_ALL_SIDES, 0);
    background->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    const float labelWidth = be_plain_font->StringWidth("Before:");
    fAmount = new BTextControl(BRect(5 * scale, 5 * scale, labelWidth + 70 * scale, 25 * scale), "alarm_amount",
        "Before:", "", new BMessage(MSG_ALARM_OK), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    fAmount->SetDivider(labelWidth + 6 * scale);
    fAmount->SetAccessibleName("Before");

    BPopUpMenu* units = new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
    for (const auto& unit : kUnits)
        units->AddItem(new BMenuItem(unit.label, nullptr, 0, 0));
    // Marked from the start, so OK finds a unit even if the user never opens the menu.
    units->ItemAt(0)->SetMarked(true);
    fUnit = new BMenuField(BRect(labelWidth + 75 * scale, 5 * scale, Bounds().right - 5 * scale, 25 * scale),
        "alarm_unit", nullptr, units, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    fUnit->SetDivider(0);
    fUnit->SetAccessibleName("Unit");

    const float right = Bounds().right - 5 * scale;
    const float bottom = Bounds().bottom - 5 * scale;
    BButton* ok = new BButton(BRect(right - 60 * scale, bottom - 25 * scale, right, bottom), "ok_button", "OK",
        new BMessage(MSG_ALARM_OK), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    BButton* cancel
        = new BButton(BRect(right - 130 * scale, bottom - 25 * scale, right - 65 * scale, bottom), "cancel_button",
            "Cancel", new BMessage(MSG_ALARM_CANCEL), B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE);
    ok->MakeDefault(true);

    background->AddChild(fAmount);
    background->AddChild(fUnit);
    background->AddChild(cancel);
    background->AddChild(ok);
    AddChild(background);

    AddShortcut(B_ESCAPE, 0, new BMessage(B_QUIT_REQUESTED));
    // Starts at zero, so Go sleeps until End releases it.
    fSync = create_sem(0, "alarm sync");
}

AlarmWindow::~AlarmWindow()
{
    delete_sem(fSync);
}

std::optional<time_t> AlarmWindow::Go()
{
    std::optional<time_t> answer;
    // Copied while the window surely exists: once shown, it may be answered and deleted before
    // acquire_sem is reached. That call then fails at once instead of blocking, with the answer
    // already stored.
    const sem_id sync = fSync;
    fAnswer = &answer;
    fAmount->MakeFocus(true);
    Show();
    acquire_sem(sync);
    return answer;
}

// "90" with "minutes" gives 90 * 60 = 5400. Leading zeros are accepted ("007" is 7), while "0", a
// sign, a space or a sixth digit gives none.
std::optional<time_t> AlarmWindow::Seconds(const char* amount, const char* unit)
{
    if (amount == nullptr || unit == nullptr)
        return std::nullopt;
    const std::string digits = amount;
    if (digits.empty() || digits.size() > kMostDigits || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const time_t number = std::stol(digits);
    if (number < 1)
        return std::nullopt;
    for (const auto& each : kUnits) {
        if (strcmp(each.label, unit) == 0)
            return number * each.seconds;
    }
    return std::nullopt;
}

void AlarmWindow::MessageReceived(BMessage* message)
{
    switch (message->what) {
    case MSG_ALARM_OK: {
        BMenuItem* unit = fUnit->Menu()->FindMarked();
        std::optional<time_t> seconds = Seconds(fAmount->Text(), unit != nullptr ? unit->Label() : nullptr);
        // A text that is no number leaves the prompt open for another try.
        if (!seconds || fEnded)
            break;
        // End goes first: Quit, called on the window's own thread, deletes the window and does not
        // return.
        End(seconds);
        Quit();
        break;
    }
    case MSG_ALARM_CANCEL:
        if (!fEnded) {
            End(std::nullopt);
            Quit();
        }
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool AlarmWindow::QuitRequested()
{
    End(std::nullopt);
    return true;
}

void AlarmWindow::End(std::optional<time_t> answer)
{
    // The first ending wins; a later one must not write, as Go may have returned and its answer be
    // gone. For the same reason the release comes last.
    if (fEnded)
        return;
    fEnded = true;
    if (fAnswer != nullptr)
        *fAnswer = answer;
    fAnswer = nullptr;
    release_sem(fSync);
}
