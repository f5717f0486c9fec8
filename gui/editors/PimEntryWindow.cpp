/*
 * Holds what the entry editor windows share: closing and saving, common controls, and the category
 * pop-up. A close request runs QuitRequested, which pulls the controls into the record through the
 * virtual UpdateEntry, then asks about saving if the record is modified. SaveRecord repeats the
 * save while conflicts are being overridden, and its result decides whether the window may go. The
 * builder methods attach most controls to a parent view that the derived window supplies, with
 * lengths scaled by the font measures taken in the constructor.
 */
#include "editors/PimEntryWindow.h"

#include "editors/CategoriesWindow.h"
#include "editors/MessageCodes.h"
#include "entries/PimEntry.h"
#include "registry/CategoryRegistry.h"
#include "schema/EntryFormat.h"

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/Message.h>
#include <interface/Alert.h>
#include <interface/Font.h>
#include <interface/Menu.h>
#include <interface/MenuField.h>
#include <interface/MenuItem.h>
#include <interface/PopUpMenu.h>
#include <interface/ScrollView.h>
#include <interface/TextControl.h>
#include <interface/TextView.h>
#include <interface/View.h>
#include <support/String.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The values are button positions: BAlert::Go returns the index of the pressed button, so they
// must keep the order in which the labels are passed to the alert.
enum { kCancel = 0, kDontSave = 1, kSave = 2 };
enum { kConflictOverwrite = 0, kConflictCancel = 1 };

// "summary", "summary and category", "deadline, priority and summary": the fields named by their
// attributes ("TASK:summary").
BString ConflictWords(const std::vector<BString>& attributes)
{
    BString words;
    for (size_t index = 0; index < attributes.size(); index++) {
        std::string name = attributes[index].Std();
        size_t colon = name.find(':');
        if (colon != std::string::npos)
            name = name.substr(colon + 1);
        else if (name == EntryFormat::kMimeTypeAttribute)
            name = "type";
        // The separator goes in front of every name but the first. With three attributes, index 1
        // gets ", " and index 2, the last, gets " and "; with two, index 1 is already the last and
        // gets " and ".
        if (index > 0)
            words += index + 1 == attributes.size() ? " and " : ", ";
        words += name.c_str();
    }
    return words;
}

// Why a save to path failed, in the words of someone who keeps entries, not of the file system.
BString SaveFailureReason(status_t status, const char* path)
{
    switch (status) {
    case B_ENTRY_NOT_FOUND:
    case B_FILE_NOT_FOUND:
        return "its folder does not exist, or its file has been moved or deleted";
    case B_NOT_A_DIRECTORY:
        return "the place of its folder is taken by a file";
    case B_PERMISSION_DENIED:
    case B_NOT_ALLOWED:
        return "you may not write to its file or its folder";
    // One status covers two causes that the user must solve differently, a full disk or overlong
    // texts, so the path is examined to tell them apart. When that gives no answer, the default
    // wording names both.
    case B_DEVICE_FULL: {
        size_t room = 0;
        switch (device_full_cause_at(path, &room)) {
        case B_DISK_FULL:
            return "the disk it is kept on is full";
        case B_ATTRIBUTE_ROOM_FULL: {
            BString text("its texts are longer than the file system can keep with one file");
            if (room != 0)
                text += (" (about " + std::to_string(room) + " bytes for all its values)").c_str();
            return text;
        }
        default:
            return "there is no room for it: its texts are longer than the file system can keep with one file, "
                   "or the disk is full";
        }
    }
    case B_BUFFER_OVERFLOW:
        return "its texts are longer than the file system can keep with one file";
    case B_READ_ONLY_DEVICE:
        return "the disk it is kept on is read-only";
    case B_BAD_VALUE:
        return "one of its values cannot be stored in an entry file";
    default:
        return strerror_status(status);
    }
}

} // namespace

// The frame is given for the small font and only ever grows: 300 by 250 at a scale of 1.5 becomes
// 450 by 375. Derived constructors must therefore lay out from Bounds(), not from the frame they
// passed in.
PimEntryWindow::PimEntryWindow(PimEntry* record, BRect frame, const char* title, window_type type, uint32 flags)
    : BWindow(frame, title, type, flags, B_CURRENT_WORKSPACE)
    , fFontHeight(0)
    , fScale(1)
    , fAccentRoom(0)
    , fRecord(record)
{
    font_height height;
    be_plain_font->GetHeight(&height);
    fFontHeight = height.ascent + height.descent;
    fScale = be_plain_font->LayoutScale();
    fAccentRoom = be_plain_font->AccentRoom();
    if (fScale > 1)
        ResizeTo(std::round(frame.Width() * fScale), std::round(frame.Height() * fScale));
}

// The record goes with the window, so whoever passed it in must neither delete it nor use it after
// the window has closed.
PimEntryWindow::~PimEntryWindow()
{
    delete fRecord;
}

void PimEntryWindow::UpdateEntry() { }

bool PimEntryWindow::QuitRequested()
{
    // Must come before IsModified: until this call, edits exist only in the controls and the
    // record would not know of them.
    UpdateEntry();
    if (fRecord->IsModified()) {
        BAlert* prompt = new BAlert(
            "Save", "Do you wish to save this entry?", "Cancel", "Don't Save", "Save", B_WIDTH_AS_USUAL, B_INFO_ALERT);
        prompt->SetShortcut(kCancel, B_ESCAPE);
        // Cancel and any other result fall to the default and keep the window open. The record
        // then already holds the edits, and the next close attempt copies the controls again.
        switch (prompt->Go()) {
        case kDontSave:
            break;
        case kSave:
            // Closing now would drop the edits with the record.
            if (!SaveRecord())
                return false;
            break;
        default:
            return false;
        }
    }

    // Reached only when the close goes ahead, so a cancelled prompt or failed save posts nothing.
    // With neither a target nor an application object, the message is skipped.
    BLooper* target = fClosedTarget != nullptr ? fClosedTarget : be_app;
    if (target != nullptr)
        target->PostMessage(MSG_ENTRY_WINDOW_CLOSED);
    return true;
}

// Only B_MISMATCHED_VALUES leads to a question and another try; any other error is reported once
// and ends the loop. Declining to overwrite returns false without a failure alert, since the user
// made that choice.
bool PimEntryWindow::SaveRecord()
{
    while (!fRecord->Save()) {
        if (fRecord->GetLastError() != B_MISMATCHED_VALUES) {
            ReportSaveFailure();
            return false;
        }
        if (!AskToOverwrite())
            return false;
        // Asked again should the file change once more while the question was up.
        fRecord->OverrideConflicts();
    }
    return true;
}

bool PimEntryWindow::AskToOverwrite()
{
    // Fetched anew on each call, so a repeated question names the conflicts of the latest save
    // attempt.
    std::vector<BString> conflicts = fRecord->GetConflicts();
    BString words = ConflictWords(conflicts);
    BString text("Another program has changed the ");
    text += words;
    text += " of this entry since this window opened it, and you have changed ";
    text += conflicts.size() == 1 ? "it" : "them";
    text += " too.\n\nOverwrite the other program's ";
    text += words;
    text += " with yours? Cancel saves nothing and keeps the window open.";
    // Enter and Escape both keep the other program's values.
    BAlert* alert = new BAlert(
        "Changed elsewhere", text.String(), "Overwrite", "Cancel", nullptr, B_WIDTH_AS_USUAL, B_WARNING_ALERT);
    alert->SetShortcut(kConflictCancel, B_ESCAPE);
    return alert->Go() == kConflictOverwrite;
}

void PimEntryWindow::ReportSaveFailure()
{
    BString text("This entry could not be saved");
    // An empty path leaves the place out of the sentence; the reason still follows.
    const BString path = fRecord->GetSavePath();
    if (!path.IsEmpty())
        text += BString(" to \xE2\x80\x9C") + path + BString("\xE2\x80\x9D");
    text += ": ";
    text += SaveFailureReason(fRecord->GetLastError(), path.String());
    text += ".\n\nThe window stays open with your changes.";
    BAlert* alert = new BAlert("Not saved", text.String(), "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
    alert->SetShortcut(0, B_ESCAPE);
    alert->Go();
}

BView* PimEntryWindow::NewPanel(BRect frame, const char* name)
{
    BView* view = new BView(frame, name, B_FOLLOW_ALL_SIDES, 0);
    view->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
    return view;
}

BTextControl* PimEntryWindow::AddSummary(BView* parent, BRect frame) const
{
    BTextControl* summary
        = new BTextControl(frame, "summary", "Summary", nullptr, nullptr, kFollowLeftTop, kControlFlags);
    // The divider is where the text area starts, so it follows the measured label width and leaves
    // a small gap after it.
    summary->SetDivider(be_plain_font->StringWidth("Summary") + Px(5));
    parent->AddChild(summary);
    return summary;
}

BTextView* PimEntryWindow::AddDescription(BView* parent, BRect frame)
{
    BTextView* description = new BTextView(frame, "description", BRect(0, 0, frame.Width(), frame.Height()),
        B_FOLLOW_ALL_SIDES, B_WILL_DRAW | B_PULSE_NEEDED);
    description->SetAccessibleName("Description");
    parent->AddChild(
        new BScrollView("description_scroll", description, B_FOLLOW_ALL_SIDES, 0, false, true, B_FANCY_BORDER));
    // The parent receives the scroll view, which holds the text view, but callers get the text
    // view because they set and read its text.
    return description;
}

BPopUpMenu* PimEntryWindow::BuildCategoryMenu()
{
    // Radio mode and label-from-marked are both off, so the field goes on showing "Category"
    // whatever is picked; the choice appears in the text field beside it.
    BPopUpMenu* menu = new BPopUpMenu("Category", false, false, B_ITEMS_IN_COLUMN);
    // The names are read once, while the menu is built. Without a registry the list stays empty
    // and only the edit item is offered.
    std::vector<BString> names;
    if (CategoryRegistry* registry = CategoryRegistry::Current())
        names = registry->GetCategories();
    for (const BString& name : names)
        menu->AddItem(new BMenuItem(name.String(), new BMessage(MSG_CATEGORY_CHOSEN)));
    menu->AddItem(new BMenuItem("<Edit Categories>", new BMessage(MSG_EDIT_CATEGORIES)));
    return menu;
}

BTextControl* PimEntryWindow::AddCategoryPair(
    BView* parent, BPopUpMenu* menu, float left, float top, float bottom) const
{
    // With a label 50 wide, left at 5 and a scale of 1, the pop-up spans 5 to 65 and the text
    // field 75 to 145.
    float width = be_plain_font->StringWidth("Category");
    // Both frames end above their top: the controls take one line of their font, placed at the top.
    BMenuField* field = new BMenuField(
        BRect(left, top, left + width + Px(10), bottom), "category", nullptr, menu, kFollowLeftTop, kControlFlags);
    BTextControl* text = new BTextControl(BRect(left + width + Px(20), top, left + width + Px(90), bottom),
        "category_field", nullptr, nullptr, nullptr, kFollowLeftTop, kControlFlags);
    field->SetAccessibleName("Category");
    text->SetAccessibleName("Category name");
    parent->AddChild(field);
    parent->AddChild(text);
    return text;
}

// True means the message is used up, even when it changed nothing, so the caller must not pass it
// on. A chosen name only goes into the text field; the record gets it at the next UpdateEntry.
bool PimEntryWindow::HandleCategoryMessage(BMessage* message, BPopUpMenu* menu, BTextControl* field)
{
    switch (message->what) {
    case MSG_CATEGORY_CHOSEN: {
        void* source = nullptr;
        if (message->FindPointer("source", &source) != B_OK)
            return true;
        // The pointer comes out of a message, so it is only compared with the menu's items until
        // IndexOf has found it there; its label is read after that.
        BMenuItem* item = static_cast<BMenuItem*>(source);
        // Only an item of this window's pop-up names a category.
        if (menu->IndexOf(item) >= 0)
            field->SetText(item->Label());
        return true;
    }
    case MSG_EDIT_CATEGORIES:
        (new CategoriesWindow())->Show();
        return true;
    default:
        return false;
    }
}
