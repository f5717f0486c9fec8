#pragma once

#include "editors/PimEntryWindow.h"

#include <support/Rect.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <memory>

class BCheckBox;
class BMenuField;
class BMessage;
class BPopUpMenu;
class BStringView;
class BTextControl;
class BTextView;
class BView;
class DateSelectionItem;
class PeopleListView;
class Appointment;
class AlarmField;

// The editor window of one appointment, in two tabs. "General": summary, a start with a duration of up
// to 9 hours 45 minutes (a longer stored one shows as it is) that can be switched off as a whole,
// description, category, the location an import or a sync kept beside the entry (shown, never written)
// and the entry's own alarms (AlarmField). "People": the attendees kept beside the entry, then the people
// dropped on it, kept in the window only. A start or end the controls cannot show goes back as stored while the user
// leaves the date section alone; an undated one whose check box the user never touched writes no times.
class AppointmentWindow : public PimEntryWindow {
public:
    explicit AppointmentWindow(Appointment* appointment);
    ~AppointmentWindow() override;

    void MessageReceived(BMessage* message) override;
    void UpdateEntry() override;

    BView* InitGeneralTab(BRect frame);
    BView* InitPeopleTab(BRect frame);
    BPopUpMenu* InitCategoryMenu();
    BString GetCategory() const;
    BPopUpMenu* InitHourDurationMenu();
    BPopUpMenu* InitMinuteDurationMenu();

private:
    void PresetDuration(time_t duration);
    // The duration the two fields show, in seconds.
    time_t ShownDuration() const;

    BTextView* fDescriptionView;
    BTextControl* fSummaryControl;
    BTextControl* fCategoryControl;
    DateSelectionItem* fDateChooser;
    BMenuField* fHourField;
    BMenuField* fMinuteField;
    BPopUpMenu* fCategoryMenu;
    PeopleListView* fPeopleList;
    BCheckBox* fStartDurationBox;
    BStringView* fLocationView; // hidden when the entry keeps no location
    std::unique_ptr<AlarmField> fAlarm;

    // The record's times as loaded, and what the controls showed of them.
    time_t fStoredStart;
    time_t fStoredEnd;
    bool fStoredDated;
    time_t fShownStart;
    time_t fShownDuration;
    bool fDateTouched = false; // the check box has been toggled
};
