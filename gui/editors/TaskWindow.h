#pragma once

#include "editors/PimEntryWindow.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <memory>

class BCheckBox;
class BMessage;
class BPopUpMenu;
class BSlider;
class BTextControl;
class BTextView;
class DateSelectionItem;
class Task;
class AlarmField;

// The editor window of one task: summary, a deadline that can be switched off, the status as a slider
// from 0% to 100%, description, category, priority 1 to 3 and the task's own alarms (AlarmField, in the
// deadline box's top edge). Values pass from the record into the
// controls once, when the window is built, and back at every close attempt; a deadline, status or
// priority the controls cannot show goes back as stored while the user leaves it alone, so that an
// untouched window changes nothing. The summary has the focus when the window opens.
class TaskWindow : public PimEntryWindow {
public:
    explicit TaskWindow(Task* task);
    ~TaskWindow() override;

    void MessageReceived(BMessage* message) override;
    void UpdateEntry() override;

    BPopUpMenu* InitPriorityMenu();
    // The marked priority, 1 to 3.
    uint32 GetPriority() const;
    BPopUpMenu* InitCategoryMenu();
    BString GetCategory() const;

private:
    BTextView* fDescriptionView;
    BTextControl* fSummaryControl;
    BTextControl* fCategoryControl;
    BSlider* fStatusSlider;
    DateSelectionItem* fDateChooser;
    BPopUpMenu* fCategoryMenu;
    BPopUpMenu* fPriorityMenu;
    BCheckBox* fDeadlineBox;
    std::unique_ptr<AlarmField> fAlarm;

    // The record's deadline and status as loaded, and what the controls showed of them.
    time_t fStoredDeadline;
    time_t fShownDeadline;
    uint16 fStoredStatus;
    int32 fShownStatus;
    uint32 fShownPriority;
};
