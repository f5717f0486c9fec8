#include "editors/TaskWindow.h"

#include "editors/AlarmField.h"
#include "editors/MessageCodes.h"
#include "entries/Task.h"
#include "widgets/DateSelectionItem.h"

#include <app/Message.h>
#include <interface/Box.h>
#include <interface/CheckBox.h>
#include <interface/Font.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/Slider.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/View.h>

#include <string>

namespace {

const int32 kPriorities = 3;

} // namespace

TaskWindow::TaskWindow(Task* task)
    : PimEntryWindow(task, BRect(200, 100, 500, 350), "Task", B_TITLED_WINDOW, B_NOT_RESIZABLE | B_NOT_ZOOMABLE)
    , fStoredDeadline(task->GetDeadline())
    , fShownDeadline(0)
    , fStoredStatus(task->GetStatus())
    , fShownStatus(0)
    , fShownPriority(0)
{
    const float H = fFontHeight;
    const float A = fAccentRoom;
    const BRect bounds = Bounds();

    BView* background = NewPanel(bounds, "background");

    BRect frame = bounds;
    frame.InsetBy(Px(5), Px(5));
    frame.bottom = frame.top + H + Px(4) + A;
    fSummaryControl = AddSummary(background, frame);

    // The bottom row: its frames end above their top, and its controls take one line of their font.
    const float rowBottom = bounds.bottom - H - Px(13) - A;
    const float rowTop = rowBottom + Px(5);
    const float priorityWidth = be_plain_font->StringWidth("Priority");
    const float right = bounds.right - Px(5);
    const float priorityLeft = right - priorityWidth - Px(38);

    // Views are added in the order the screen reads, which is the order Tab walks them in.
    frame.top = frame.bottom + Px(5);
    frame.bottom = frame.top + H + Px(40);
    BBox* deadlineBox
        = new BBox(frame, nullptr, kFollowLeftTop, B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    // As the box's label, only the check box's size counts; the box places it in its top edge.
    fDeadlineBox = new BCheckBox(BRect(priorityLeft, rowBottom, right, rowBottom + Px(10)), "deadline", "Deadline",
        new BMessage(MSG_TOGGLE_DATE), kFollowLeftTop, kControlFlags);
    deadlineBox->SetLabel(fDeadlineBox);
    BRect chooserFrame = deadlineBox->Bounds();
    chooserFrame.InsetBy(Px(2), Px(10));
    chooserFrame.top += Px(15);
    chooserFrame.left += Px(10);
    chooserFrame.bottom = chooserFrame.top + H + Px(10);
    // The alarms belong with the deadline: in the box's top edge, right of its label, one line high, and
    // next after it in the order Tab walks.
    const float alarmWidth = be_plain_font->StringWidth("Alarm");
    const BRect boxBounds = deadlineBox->Bounds();
    fAlarm = std::make_unique<AlarmField>(
        BRect(boxBounds.right - Px(8) - alarmWidth - Px(40), 0, boxBounds.right - Px(8), Px(1)), alarmWidth + Px(8),
        Px(18), "At deadline", task->GetAlarms());
    deadlineBox->AddChild(fAlarm->Field());
    fDateChooser = new DateSelectionItem(chooserFrame, "Date", kFollowLeftTop, kControlFlags);
    fDateChooser->SetEnabled(false);
    deadlineBox->AddChild(fDateChooser);
    background->AddChild(deadlineBox);

    frame.top = frame.bottom + Px(5);
    frame.bottom = frame.top + 2 * H + Px(20);
    fStatusSlider = new BSlider(frame, "status_slider", "Status", nullptr, 0, 100, B_TRIANGLE_THUMB, kFollowLeftTop,
        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE);
    fStatusSlider->SetHashMarks(B_HASH_MARKS_BOTTOM);
    fStatusSlider->SetHashMarkCount(10);
    fStatusSlider->SetKeyIncrementValue(10);
    fStatusSlider->SetLimitLabels("0%", "100%");
    fStatusSlider->SetBarColor(make_color(200, 0, 0, 0));
    const rgb_color fill = make_color(0, 200, 0, 0);
    fStatusSlider->UseFillColor(true, &fill);
    background->AddChild(fStatusSlider);

    // Room is left on the right for the scroll bar.
    frame.top = frame.bottom + Px(8);
    frame.bottom = rowBottom;
    frame.right -= Px(14);
    fDescriptionView = AddDescription(background, frame);

    fCategoryMenu = InitCategoryMenu();
    fCategoryControl = AddCategoryPair(background, fCategoryMenu, Px(5), rowTop, rowBottom);

    fPriorityMenu = InitPriorityMenu();
    BMenuField* priorityField = new BMenuField(BRect(priorityLeft, rowTop, right, rowBottom), "priority",
        "Priority: ", fPriorityMenu, kFollowLeftTop, kControlFlags);
    priorityField->SetDivider(priorityWidth + Px(8));
    background->AddChild(priorityField);

    AddChild(background);

    fCategoryControl->SetText(task->GetCategory().String());
    fSummaryControl->SetText(task->GetSummary().String());
    fDescriptionView->SetText(task->GetDescription().String());
    fStatusSlider->SetValue(task->GetStatus());
    fShownStatus = fStatusSlider->Value();
    if (task->GetDeadline() != 0) {
        fDateChooser->SetEnabled(true);
        fDateChooser->SetDate(task->GetDeadline());
        fDeadlineBox->SetValue(B_CONTROL_ON);
        fShownDeadline = fDateChooser->GetDate();
    }
    // A stored priority the menu lacks (0, or above 3) leaves "1" marked.
    const uint32 priority = task->GetPriority();
    if (priority >= 1 && priority <= kPriorities)
        fPriorityMenu->ItemAt(static_cast<int32>(priority) - 1)->SetMarked(true);
    fShownPriority = GetPriority();

    // Typing right after the window opens goes into the summary.
    fSummaryControl->MakeFocus(true);
}

TaskWindow::~TaskWindow() = default;

BPopUpMenu* TaskWindow::InitPriorityMenu()
{
    BPopUpMenu* menu = new BPopUpMenu("", true, true, B_ITEMS_IN_COLUMN);
    for (int32 priority = 1; priority <= kPriorities; priority++)
        menu->AddItem(new BMenuItem(std::to_string(priority).c_str(), nullptr, 0, 0));
    menu->ItemAt(0)->SetMarked(true);
    return menu;
}

uint32 TaskWindow::GetPriority() const
{
    return static_cast<uint32>(fPriorityMenu->IndexOf(fPriorityMenu->FindMarked()) + 1);
}

BPopUpMenu* TaskWindow::InitCategoryMenu()
{
    return BuildCategoryMenu();
}

BString TaskWindow::GetCategory() const
{
    return BString(fCategoryControl->Text());
}

void TaskWindow::UpdateEntry()
{
    Task* task = static_cast<Task*>(GetEntry());
    task->SetSummary(BString(fSummaryControl->Text()));
    task->SetDescription(BString(fDescriptionView->Text()));
    // The menu cannot show a stored priority outside 1 to 3: one the user left as shown stays as stored.
    if (GetPriority() != fShownPriority)
        task->SetPriority(GetPriority());
    task->SetCategory(GetCategory());

    // The slider cannot show a stored status above 100.
    const int32 status = fStatusSlider->Value();
    task->SetStatus(status == fShownStatus ? fStoredStatus : static_cast<uint16>(status));

    // The chooser cannot show every time (seconds, minutes off the quarter hour, years beyond its ten):
    // a deadline the user left as shown goes back as stored.
    const bool dated = fDeadlineBox->Value() != B_CONTROL_OFF;
    time_t deadline = dated ? fDateChooser->GetDate() : 0;
    if (dated == (fStoredDeadline != 0) && deadline == fShownDeadline)
        deadline = fStoredDeadline;
    task->SetDeadline(deadline);
    // Untouched, the alarms are not written: a task without its own keeps none.
    if (fAlarm->IsTouched())
        task->SetAlarms(fAlarm->Value());
}

void TaskWindow::MessageReceived(BMessage* message)
{
    if (message->what == MSG_TOGGLE_DATE) {
        fDateChooser->SetEnabled(!fDateChooser->IsEnabled());
        return;
    }
    if (fAlarm->HandleMessage(message))
        return;
    if (HandleCategoryMessage(message, fCategoryMenu, fCategoryControl))
        return;
    PimEntryWindow::MessageReceived(message);
}
