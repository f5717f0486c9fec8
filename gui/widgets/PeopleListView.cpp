/*
 * Fills one list of names from two sources. AddAttendees cuts its text into lines and AttendeeName
 * parses each into a display name; MessageReceived takes dropped files, which IsPerson checks and
 * PersonName names. Attendees are inserted at index fAttendees and dropped people appended, with a
 * copy of the file's reference going into fPeople in the same step, so the two lists stay parallel
 * after the attendees.
 */
#include "widgets/PeopleListView.h"

#include "catalog/TextFold.h"

#include <app/AppDefs.h>
#include <app/Message.h>
#include <interface/StringItem.h>
#include <storage/Entry.h>
#include <storage/File.h>
#include <storage/NodeInfo.h>
#include <storage/StorageDefs.h>
#include <support/String.h>

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const kPersonType = "application/x-person";

// Goes by the type stored with the file: one without a stored type is turned away, whatever its
// name or content. The tests run in this order because `type` is filled only once GetType
// succeeds.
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
    // With false a symbolic link is not followed, so the name is that of the dropped entry itself.
    BEntry entry(&ref, false);
    char leaf[B_FILE_NAME_LENGTH];
    if (entry.GetName(leaf) == B_OK)
        return BString(leaf);
    return BString("Unnamed person");
}

// RFC 6868's escapes in a parameter value: ^n a line break, ^' a double quote, ^^ a caret.
std::string Unescaped(const std::string& value)
{
    std::string text;
    for (size_t i = 0; i < value.size(); i++) {
        // A caret at the very end gets '\0' as its next character and is kept as it stands, like
        // one before any other letter: "a^" and "a^x" come out unchanged. Skipping both characters
        // of a pair makes "^^n" read as "^n", not as a caret and a line break.
        const char next = i + 1 < value.size() ? value[i + 1] : '\0';
        if (value[i] == '^' && (next == 'n' || next == 'N' || next == '\'' || next == '^')) {
            text += next == '\'' ? '"' : next == '^' ? '^' : '\n';
            i++;
        } else
            text += value[i];
    }
    return text;
}

// What an attendee line shows: the CN, else the address without "mailto:"; empty for a line that is
// not one. The running instance links no iCalendar library, so the line is read here by the content
// line's grammar (RFC 5545 3.1): ";NAME=value,value..." parameters, each value quoted or free of
// '"', ';', ':' and ',', then ':' and the address.
BString AttendeeName(const std::string& line)
{
    if (line.empty() || (line[0] != ';' && line[0] != ':'))
        return BString();
    std::string common;
    size_t at = 0;
    while (at < line.size() && line[at] == ';') {
        const size_t equals = line.find('=', ++at);
        if (equals == std::string::npos || equals == at)
            return BString();
        for (size_t i = at; i < equals; i++) {
            if (!isalnum(static_cast<unsigned char>(line[i])) && line[i] != '-')
                return BString();
        }
        // The comparison runs over the parameter name's own length, so a name of just "C" would
        // match too; the length test rules that out.
        const bool isCommonName = strncasecmp(line.c_str() + at, "CN", equals - at) == 0 && equals - at == 2;
        at = equals;
        bool first = true;
        // At the top of each round `at` stands on the '=' or on a ',' between values. Of a CN with
        // several values the first is kept.
        do {
            at++;
            std::string value;
            if (at < line.size() && line[at] == '"') {
                const size_t close = line.find('"', at + 1);
                if (close == std::string::npos)
                    return BString();
                value = line.substr(at + 1, close - at - 1);
                at = close + 1;
            } else {
                // An unquoted value must be ended by ';', ':' or ','. Reaching the end of the line
                // or a stray quote makes the whole line no attendee.
                const size_t stop = line.find_first_of("\";:,", at);
                if (stop == std::string::npos || line[stop] == '"')
                    return BString();
                value = line.substr(at, stop - at);
                at = stop;
            }
            if (isCommonName && first)
                common = Unescaped(value);
            first = false;
        } while (at < line.size() && line[at] == ',');
    }
    if (at >= line.size() || line[at] != ':' || at + 1 == line.size())
        return BString();
    if (!common.empty())
        return TextFold::OneLine(common.c_str());
    const char* address = line.c_str() + at + 1;
    const size_t scheme = strlen("mailto:");
    return TextFold::OneLine(strncasecmp(address, "mailto:", scheme) == 0 ? address + scheme : address);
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
    // From the end, so that a removal does not shift the items still to come. The list view does
    // not delete its items itself.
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

void PeopleListView::AddAttendees(const BString& lines)
{
    const std::string text = lines.Std();
    size_t start = 0;
    // With start equal to the size one last empty line is read, which AttendeeName turns away;
    // start then passes the size and the loop ends.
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
