/*
 * Turns dropped files into list rows. MessageReceived opens each dropped reference, has IsPerson
 * check its type and PersonName find its label, then appends a row and a copy of the reference
 * together. One index thus names the same person in both lists, and the destructor frees both.
 */
#include "windows/PeopleListView.h"

#include <AppDefs.h>
#include <Entry.h>
#include <File.h>
#include <Message.h>
#include <NodeInfo.h>
#include <StorageDefs.h>
#include <String.h>
#include <StringItem.h>

#include <cstring>

namespace {

const char* const kPersonType = "application/x-person";

// A file without a type attribute fails in GetType and so counts as no person.
bool IsPerson(BFile& file)
{
    BNodeInfo info(&file);
    char type[B_MIME_TYPE_LENGTH];
    return info.InitCheck() == B_OK && info.GetType(type) == B_OK && strcmp(type, kPersonType) == 0;
}

BString PersonName(const BFile& file, const entry_ref& ref)
{
    BString name;
    if (file.ReadAttrString("META:name", &name) == B_OK)
        return name;
    // Without traversal, a symbolic link gives its own name here, not its target's.
    BEntry entry(&ref, false);
    char leaf[B_FILE_NAME_LENGTH];
    if (entry.GetName(leaf) == B_OK)
        return BString(leaf);
    return BString("Unnamed person");
}

} // namespace

PeopleListView::PeopleListView(BRect frame, const char* name)
    : BListView(frame, name, B_MULTIPLE_SELECTION_LIST, B_FOLLOW_LEFT | B_FOLLOW_TOP,
        B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE)
    , fPeople(20)
{
}

PeopleListView::~PeopleListView()
{
    // BListView leaves its items to their owner. Removing from the end keeps the remaining indexes
    // valid.
    for (int32 index = CountItems() - 1; index >= 0; index--)
        delete RemoveItem(index);
    for (int32 index = 0; index < fPeople.CountItems(); index++)
        delete static_cast<entry_ref*>(fPeople.ItemAt(index));
}

void PeopleListView::MessageReceived(BMessage* message)
{
    if (message->what != B_SIMPLE_DATA) {
        BListView::MessageReceived(message);
        return;
    }
    entry_ref ref;
    for (int32 index = 0; message->FindRef("refs", index, &ref) == B_OK; index++) {
        BFile file(&ref, B_READ_ONLY);
        if (file.InitCheck() != B_OK || !IsPerson(file))
            continue;
        AddItem(new BStringItem(PersonName(file, ref).String(), 0, true));
        fPeople.AddItem(new entry_ref(ref));
    }
}
