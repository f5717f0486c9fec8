#include "editors/AppointmentWindow.h"

#include "catalog/TextFold.h"
#include "editors/AlarmField.h"
#include "editors/MessageCodes.h"
#include "entries/Appointment.h"
#include "entries/EntryStore.h"
#include "widgets/DateSelectionItem.h"
#include "widgets/PeopleListView.h"

#include <app/Message.h>
#include <interface/Box.h>
#include <interface/CheckBox.h>
#include <interface/Font.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/ScrollView.h>
#include <interface/StringView.h>
#include <interface/Tab.h>
#include <interface/TabView.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/View.h>
#include <storage/Node.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

const int32 kHours = 10;
const int32 kMinuteStep = 15;

BPopUpMenu* NewRadioMenu(const char* title)
{
    return new BPopUpMenu(title, true, true, B_ITEMS_IN_COLUMN);
}

// The number a duration menu's marked item stands for.
long MarkedNumber(const BMenuField* field)
{
    BMenuItem* marked = field->Menu()->FindMarked();
    return marked != nullptr ? strtol(marked->Label(), nullptr, 10) : 0;
}

// Marks the item of a menu of ascending numbers that reads `number`, adding it in order if there is none.
void MarkNumber(BMenu* menu, long number)
{
    int32 index = 0;
    for (; index < menu->CountItems(); index++) {
        const long offered = strtol(menu->ItemAt(index)->Label(), nullptr, 10);
        if (offered == number) {
            menu->ItemAt(index)->SetMarked(true);
            return;
        }
        if (offered > number)
            break;
    }
    BMenuItem* item = new BMenuItem(std::to_string(number).c_str(), nullptr, 0, 0);
    menu->AddItem(item, index);
    item->SetMarked(true);
}

} // namespace

AppointmentWindow::AppointmentWindow(Appointment* appointment)
    : PimEntryWindow(
        appointment, BRect(200, 100, 525, 450), "Appointment", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
    , fDescriptionView(nullptr)
    , fSummaryControl(nullptr)
    , fCategoryControl(nullptr)
    , fDateChooser(nullptr)
    , fHourField(nullptr)
    , fMinuteField(nullptr)
    , fCategoryMenu(nullptr)
    , fPeopleList(nullptr)
    , fStartDurationBox(nullptr)
    , fLocationView(nullptr)
    , fStoredStart(appointment->GetStart())
    , fStoredEnd(appointment->GetEnd())
    , fStoredDated(fStoredStart != 0 && fStoredEnd != 0)
    , fShownStart(0)
    , fShownDuration(0)
{
    BRect frame = Bounds();
    BView* background = NewPanel(frame, "general_tab");

    frame.InsetBy(1, 2);
    BTabView* tabView = new BTabView(frame, "tab_view", B_WIDTH_AS_USUAL, B_FOLLOW_ALL_SIDES,
        B_FULL_UPDATE_ON_RESIZE | B_WILL_DRAW | B_NAVIGABLE_JUMP | B_FRAME_EVENTS | B_NAVIGABLE);
    tabView->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));

    BRect content = tabView->Bounds();
    content.InsetBy(2, 2);
    content.bottom -= tabView->TabHeight();

    BTab* tab = new BTab();
    tabView->AddTab(InitGeneralTab(content), tab);
    tab->SetLabel("General");
    tab = new BTab();
    tabView->AddTab(InitPeopleTab(content), tab);
    tab->SetLabel("People");

    background->AddChild(tabView);
    AddChild(background);

    fCategoryControl->SetText(appointment->GetCategory().String());
    fSummaryControl->SetText(appointment->GetSummary().String());
    fDescriptionView->SetText(appointment->GetDescription().String());
    if (fStoredDated) {
        fDateChooser->SetEnabled(true);
        fDateChooser->SetDate(fStoredStart);
        fStartDurationBox->SetValue(B_CONTROL_ON);
        fShownStart = fDateChooser->GetDate();
        PresetDuration(fStoredEnd - fStoredStart);
        fShownDuration = ShownDuration();
    } else {
        fDateChooser->SetEnabled(false);
        fHourField->SetEnabled(false);
        fMinuteField->SetEnabled(false);
        fStartDurationBox->SetValue(B_CONTROL_OFF);
    }

    // What an import or a sync kept of the item beside the entry's own attributes; only read here, so
    // a save leaves its bytes as they are.
    BString location;
    BString attendees;
    if (!appointment->IsNew()) {
        BNode node(appointment->GetSavePath().String());
        if (node.InitCheck() == B_OK) {
            node.ReadAttrString(EntryStore::kLocation, &location);
            node.ReadAttrString(EntryStore::kAttendees, &attendees);
        }
    }
    fPeopleList->AddAttendees(attendees);
    // Cut short to its room, it shows whole in its tool tip.
    fLocationView->SetText(TextFold::OneLine(location.String()).String());
    if (location.IsEmpty())
        fLocationView->Hide();

    // Typing right after the window opens goes into the summary.
    fSummaryControl->MakeFocus(true);
}

AppointmentWindow::~AppointmentWindow() = default;

BView* AppointmentWindow::InitGeneralTab(BRect frame)
{
    const float H = fFontHeight;
    const float A = fAccentRoom;
    const float left = frame.left;
    const float top = frame.top;
    const float right = frame.right;
    const float bottom = frame.bottom;

    BView* general = NewPanel(frame, "general_tab");

    fSummaryControl = AddSummary(general, BRect(left + Px(5), top + Px(5), right - Px(5), top + H + Px(9) + A));

    BBox* box = new BBox(BRect(left + Px(5), top + H + Px(14) + A, right - Px(5), top + 3 * H + Px(64) + A), nullptr,
        kFollowLeftTop, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);

    // The bottom row: its frames end above their top, and its controls take one line of their font.
    const float rowTop = bottom - H - Px(11) - A;
    const float rowBottom = bottom - H - Px(16) - A;
    const float alarmWidth = be_plain_font->StringWidth("Alarm");
    const BRect alarmFrame(right - Px(45) - alarmWidth, rowTop, right - Px(5), rowBottom);

    // As the box's label, only the check box's size counts; the box places it in its top edge.
    fStartDurationBox = new BCheckBox(
        alarmFrame, "start_duration", "Start & Duration", new BMessage(MSG_TOGGLE_DATE), kFollowLeftTop, kControlFlags);
    fStartDurationBox->SetValue(B_CONTROL_ON);
    box->SetLabel(fStartDurationBox);

    const float durationWidth = be_plain_font->StringWidth("Duration:");
    const float digitsWidth = be_plain_font->StringWidth("01");
    const float andWidth = be_plain_font->StringWidth("hour(s) and");
    const float boxRight = right - left - Px(10);
    fDateChooser = new DateSelectionItem(
        BRect(durationWidth + Px(9), Px(25), boxRight - Px(2), H + Px(35)), "Date", kFollowLeftTop, kControlFlags);
    box->AddChild(fDateChooser);

    fHourField = new BMenuField(BRect(Px(2), H + Px(38), durationWidth + digitsWidth + Px(28), 2 * H + Px(40)),
        "hour_duration", "Duration:", InitHourDurationMenu(), kFollowLeftTop, kControlFlags);
    fHourField->SetDivider(durationWidth + Px(7));
    fHourField->SetAccessibleName("Duration, hours");
    box->AddChild(fHourField);

    const float minuteLeft = durationWidth + digitsWidth + Px(33);
    fMinuteField = new BMenuField(BRect(minuteLeft, H + Px(38), minuteLeft + andWidth + Px(15), 2 * H + Px(40)),
        "minutes_duration", "hour(s) and", InitMinuteDurationMenu(), kFollowLeftTop, kControlFlags);
    fMinuteField->SetDivider(andWidth + Px(7));
    fMinuteField->SetAccessibleName("Duration, minutes");
    box->AddChild(fMinuteField);
    // Views are added in the order the screen reads, which is the order Tab walks them in.
    general->AddChild(box);

    // Room is left on the right for the scroll bar.
    fDescriptionView = AddDescription(
        general, BRect(left + Px(5), top + 3 * H + Px(69) + A, right - Px(19), bottom - H - Px(16) - A));

    fCategoryMenu = InitCategoryMenu();
    fCategoryControl = AddCategoryPair(general, fCategoryMenu, left + Px(5), rowTop, rowBottom);

    fAlarm = std::make_unique<AlarmField>(
        alarmFrame, alarmWidth + Px(8), Px(18), "At start", static_cast<Appointment*>(GetEntry())->GetAlarms());
    general->AddChild(fAlarm->Field());
    const float alarmLeft = fAlarm->Field()->Frame().left;

    // The location, read-only, in the room between the category pair and the alarm field, one line
    // of its font high.
    const float locationLeft = left + be_plain_font->StringWidth("Category") + Px(100);
    fLocationView = new BStringView(
        BRect(locationLeft, rowTop, std::max(locationLeft, alarmLeft - Px(5)), rowTop + H + A + Px(4)), "location", "",
        kFollowLeftTop, B_WILL_DRAW);
    fLocationView->SetEliding(true);
    fLocationView->SetAccessibleName("Location");
    general->AddChild(fLocationView);
    return general;
}

BView* AppointmentWindow::InitPeopleTab(BRect frame)
{
    BView* people = NewPanel(frame, "general_tab");
    // The list's frame is taken in the tab's own coordinates, so its right and bottom edges are kept
    // where the scroll view around it (its border, and the scroll bar on the right) still fits the tab.
    const BRect bounds = people->Bounds();
    const float border = BScrollView::BorderSize(B_FANCY_BORDER);
    fPeopleList = new PeopleListView(
        BRect(frame.left + 1, frame.top, std::min(frame.right - 17, bounds.right - border - B_V_SCROLL_BAR_WIDTH),
            std::min(frame.bottom, bounds.bottom - border)),
        "people_list");
    fPeopleList->SetAccessibleName("People");
    people->AddChild(new BScrollView("people_scroll", fPeopleList, B_FOLLOW_ALL_SIDES, 0, false, true, B_FANCY_BORDER));
    return people;
}

BPopUpMenu* AppointmentWindow::InitCategoryMenu()
{
    return BuildCategoryMenu();
}

BString AppointmentWindow::GetCategory() const
{
    return BString(fCategoryControl->Text());
}

BPopUpMenu* AppointmentWindow::InitHourDurationMenu()
{
    BPopUpMenu* menu = NewRadioMenu("");
    for (int32 hours = 0; hours < kHours; hours++)
        menu->AddItem(new BMenuItem(std::to_string(hours).c_str(), nullptr, 0, 0));
    menu->ItemAt(1)->SetMarked(true);
    return menu;
}

BPopUpMenu* AppointmentWindow::InitMinuteDurationMenu()
{
    BPopUpMenu* menu = NewRadioMenu("");
    for (int32 minutes = 0; minutes < 60; minutes += kMinuteStep)
        menu->AddItem(new BMenuItem(std::to_string(minutes).c_str(), nullptr, 0, 0));
    menu->ItemAt(0)->SetMarked(true);
    return menu;
}

void AppointmentWindow::PresetDuration(time_t duration)
{
    // A duration the fields do not offer (longer than they go, minutes off the quarter hour) gets
    // items of its own, in order, so that the fields show it as it is; seconds are not shown.
    duration = std::max<time_t>(duration, 0);
    MarkNumber(fHourField->Menu(), static_cast<long>(duration / 3600));
    MarkNumber(fMinuteField->Menu(), static_cast<long>(duration % 3600 / 60));
}

time_t AppointmentWindow::ShownDuration() const
{
    return 3600 * MarkedNumber(fHourField) + 60 * MarkedNumber(fMinuteField);
}

void AppointmentWindow::UpdateEntry()
{
    Appointment* appointment = static_cast<Appointment*>(GetEntry());
    const time_t date = fDateChooser->GetDate();
    appointment->SetSummary(BString(fSummaryControl->Text()));
    appointment->SetDescription(BString(fDescriptionView->Text()));

    // What the user left as shown goes back as stored: the chooser and the duration fields cannot
    // show every start and end. Left undated without a touch of the check box, the file's times (a lone
    // start or end included) are not written at all; undated by the user, both go.
    time_t start = 0;
    time_t end = 0;
    const bool dated = fStartDurationBox->Value() != B_CONTROL_OFF;
    if (dated) {
        const bool startAsShown = fStoredDated && date == fShownStart;
        const time_t duration = ShownDuration();
        start = startAsShown ? fStoredStart : date;
        end = startAsShown && duration == fShownDuration ? fStoredEnd : start + duration;
    } else if (!fDateTouched) {
        start = fStoredStart;
        end = fStoredEnd;
    }
    appointment->SetTimesLeftAlone(!dated && !fDateTouched);
    appointment->SetStart(start);
    appointment->SetEnd(end);
    appointment->SetCategory(GetCategory());
    // Untouched, the alarms are not written: an entry without its own keeps none.
    if (fAlarm->IsTouched())
        appointment->SetAlarms(fAlarm->Value());
}

void AppointmentWindow::MessageReceived(BMessage* message)
{
    if (message->what == MSG_TOGGLE_DATE) {
        fDateTouched = true;
        fDateChooser->SetEnabled(!fDateChooser->IsEnabled());
        fHourField->SetEnabled(!fHourField->IsEnabled());
        fMinuteField->SetEnabled(!fMinuteField->IsEnabled());
        return;
    }
    if (fAlarm->HandleMessage(message)) {
        // The location keeps the room the alarm field leaves it.
        const BRect location = fLocationView->Frame();
        fLocationView->ResizeTo(
            std::max(0.0f, fAlarm->Field()->Frame().left - Px(5) - location.left), location.Height());
        return;
    }
    if (HandleCategoryMessage(message, fCategoryMenu, fCategoryControl))
        return;
    PimEntryWindow::MessageReceived(message);
}
