#pragma once

#include <interface/View.h>

#include <ctime>

class BMenuField;
class BPopUpMenu;

// Picks a local date and time of day, to the quarter hour, from five pop-up menus in one row: year,
// month, day, "at" hour, minute. The years are the ten from the current one on, fixed when the item is
// built, and any other year from 1 to 9999 a date was set to. A disabled item reads as 0 and keeps its choice. Picking
// an item sends nothing; the owner reads the item with GetDate. Used by the thread that built it, then under its
// window's lock.
class DateSelectionItem : public BView {
public:
    DateSelectionItem(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~DateSelectionItem() override;

    // The chosen moment in local time at second 0 (mktime's -1 when time_t cannot hold it); 0 when
    // disabled. A day the month lacks carries into the next month.
    time_t GetDate() const;
    // Marks what shows `when` in local time, the minutes rounded down to the quarter hour. A year
    // outside the offered ten is added to the year menu, before or after them. Works enabled or not.
    void SetDate(time_t when);

    bool IsEnabled() const;
    void SetEnabled(bool on);

    // Each builds a new menu, its initial item marked; the caller owns it.
    BPopUpMenu* GetYearMenu();
    BPopUpMenu* GetMonthMenu();
    BPopUpMenu* GetDayMenu();
    BPopUpMenu* GetHourMenu();
    BPopUpMenu* GetMinuteMenu();

private:
    void MarkYear(int year);

    bool fEnabled;
    BMenuField* fYearField;
    BMenuField* fMonthField;
    BMenuField* fDayField;
    BMenuField* fHourField;
    BMenuField* fMinuteField;
};
