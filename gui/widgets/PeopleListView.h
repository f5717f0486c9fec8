#pragma once

#include <interface/ListView.h>
#include <support/List.h>
#include <support/String.h>
#include <support/SupportDefs.h>

class BMessage;

// The people of an appointment: first the attendees an import or a sync brought (each under its CN,
// else its address; a line that is not an attendee is left out), then the person files
// ("application/x-person") dropped on the list from the file manager, each listed under its
// "META:name" attribute, else its file name, in the order dropped. Other files are skipped. The list
// owns its items and its copies of the files' references; it lives in its window only and is used on
// that window's thread.
class PeopleListView : public BListView {
public:
    PeopleListView(BRect frame, const char* name);
    ~PeopleListView() override;

    void MessageReceived(BMessage* message) override;

    // Lists the attendees of the text kept beside an entry: one iCalendar ATTENDEE line a line, without
    // its name (";CN=Ana Lima:mailto:ana@example.com"). Called before anything is dropped.
    void AddAttendees(const BString& lines);
    int32 CountAttendees() const { return fAttendees; }

    // The dropped people's files as entry_ref pointers, in the order of their items, which follow the
    // attendees' (the file at index i is the item's at CountAttendees() + i).
    const BList* GetPeople() const { return &fPeople; }

private:
    BList fPeople;
    int32 fAttendees = 0;
};
