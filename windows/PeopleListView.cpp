/*
 * Fills a list view from two sources: person files dropped on it and the text of attendee lines. A
 * drop is checked by file type, and each accepted file adds one item at the end together with a
 * heap copy of its reference in fPeople. Attendee lines go through libical for a name, and their
 * items are inserted at the front, counted by fAttendees. The item at index i, from fAttendees on,
 * therefore belongs to fPeople entry i - fAttendees.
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

#include <libical/ical.h>

#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const kPersonType = "application/x-person";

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
    // False keeps a symbolic link unresolved, so the fallback is the name of the entry that was
    // dropped.
    BEntry entry(&ref, false);
    char leaf[B_FILE_NAME_LENGTH];
    if (entry.GetName(leaf) == B_OK)
        return BString(leaf);
    return BString("Unnamed person");
}

// Text for one line: each run of line breaks, tabs and other control characters becomes one space.
BString OneLine(const char* text)
{
    std::string line;
    bool broken = false;
    for (const char* c = text; *c != '\0'; c++) {
        // The cast keeps UTF-8 bytes from 0x80 up from counting as negative, and so as control
        // characters, where char is signed.
        const bool control = static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f;
        if (!control)
            line += *c;
        else if (!broken)
            line += ' ';
        // Remembering the last character's kind collapses a run: "a\r\n\tb" becomes "a b".
        broken = control;
    }
    return BString(line.c_str());
}

// Whether the parameters of a content line without its name end in the ':' before the value; libical
// takes a line that lacks it whole as the value.
bool HasValue(const std::string& line)
{
    bool quoted = false;
    for (char c : line) {
        // A colon inside quotes belongs to a parameter: in ;CN="Doe: J":mailto:j the second colon
        // is the one that counts.
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return true;
    }
    return false;
}

// What an attendee line shows: the CN, else the address without "mailto:"; empty for a line libical
// does not read as an ATTENDEE.
BString AttendeeName(const std::string& line)
{
    // Without a leading ';' or ':' the text would run on into the property name put before it.
    if (line.empty() || (line[0] != ';' && line[0] != ':') || !HasValue(line))
        return BString();
    icalproperty* attendee = icalproperty_new_from_string(("ATTENDEE" + line).c_str());
    if (attendee == nullptr)
        return BString();
    BString name;
    if (icalproperty_isa(attendee) == ICAL_ATTENDEE_PROPERTY) {
        icalparameter* cn = icalproperty_get_first_parameter(attendee, ICAL_CN_PARAMETER);
        const char* common = cn != nullptr ? icalparameter_get_cn(cn) : nullptr;
        const char* address = icalproperty_get_attendee(attendee);
        if (common != nullptr && common[0] != '\0')
            name = OneLine(common);
        else if (address != nullptr) {
            const size_t scheme = strlen("mailto:");
            name = OneLine(strncasecmp(address, "mailto:", scheme) == 0 ? address + scheme : address);
        }
    }
    // Both strings belong to the property, so it is freed only after OneLine has copied them.
    icalproperty_free(attendee);
    return name;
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
    // BListView does not delete its items; going from the end keeps the remaining indexes valid.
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
        // The reference is copied because ref is overwritten on the next pass; it must be appended
        // along with its item to keep the two orders matched.
        fPeople.AddItem(new entry_ref(ref));
    }
}

void PeopleListView::AddAttendees(const BString& lines)
{
    const std::string text = lines.Std();
    size_t start = 0;
    // With "a\n" the last pass sees an empty line, which yields no name; end + 1 then passes the
    // size and stops the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const BString name = AttendeeName(line);
        if (!name.IsEmpty()) {
            // Before the dropped people, whose references follow the items' order.
            AddItem(new BStringItem(name.String(), 0, true), fAttendees);
            fAttendees++;
        }
        start = end + 1;
    }
}
