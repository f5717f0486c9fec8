#pragma once

#include <List.h>
#include <ListView.h>

class BMessage;

// The people of an appointment: person files ("application/x-person") dropped on the list from the
// file manager, each listed under its "META:name" attribute, else its file name, in the order dropped.
// Other files are skipped. The list owns its items and its copies of the files' references; it lives in
// its window only and is used on that window's thread.
class PeopleListView : public BListView {
public:
    PeopleListView(BRect frame, const char* name);
    ~PeopleListView() override;

    void MessageReceived(BMessage* message) override;

    // The people's files as entry_ref pointers, in the order of the items.
    const BList* GetPeople() const { return &fPeople; }

private:
    BList fPeople;
};
