#pragma once

#include "entries/CalendarItem.h"

#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>

class BNode;

// Calendar items in entry files. The records read and write their own attributes; the mapping keeps
// its own beside them, which the records leave alone:
//   ICALENDAR:uid         CSTR  the UID, made once, at the first export or the import that made the entry
//   ICALENDAR:categories  CSTR  the categories after the first, as a CATEGORIES value; absent when none
//   ICALENDAR:all_day     BOOL  1 when the times came from DATE values; absent otherwise
//   ICALENDAR:location    CSTR  LOCATION's text; absent when none
//   ICALENDAR:attendees   CSTR  the ATTENDEEs, one a line (see CalendarMapping); absent when none
// New entries are made in Tasks/ or Appointments/ of an entries folder, as new records name theirs, and
// filled by the records' own saves: in a hidden folder of the kind's folder (".import-XXXXXX", locked
// while its process uses it), then moved into place once whole, so that no reader ever sees half an entry.
// Writes may come from several threads.
class EntryStore {
public:
    static const char* const kUid;
    static const char* const kCategories;
    static const char* const kAllDay;
    static const char* const kLocation;
    static const char* const kAttendees;
    // The start of the hidden folders that new entries are made in.
    static const char* const kStagingPrefix;

    // The kind by the file's MIME type: B_BAD_TYPE for a file that is not an entry.
    static status_t KindOf(const entry_ref& ref, CalendarItem::Kind* kind);
    static status_t KindOf(BNode& node, CalendarItem::Kind* kind);

    // The whole item, its uid empty when the entry has none yet, changed from the file's change time.
    static status_t Read(const entry_ref& ref, CalendarItem* item);
    // The same, giving the entry a UID first when it has none; *kept says whether the new one was kept
    // (on failure the item still has it, and a later read gives another).
    static status_t ReadKeepingUid(const entry_ref& ref, CalendarItem* item, status_t* kept);

    // Gives the entry a new UID in item->uid and keeps it, for an entry whose UID another holds too (a
    // copy of its file); item->changed follows. On failure item->uid still holds the new UID, not kept.
    static status_t ReplaceUid(const entry_ref& ref, CalendarItem* item);

    // Gives the entry a UID when it has none. On failure *uid still holds a fresh UID, which is not kept.
    static status_t EnsureUid(const entry_ref& ref, BString* uid);

    // Writes item into the entry at existing, or into a new entry of the entries folder when existing is
    // null (its Tasks/ or Appointments/ made when missing); *written names the file. Nothing is left of a
    // write that fails: a new file is removed, with the folders made for it, and an existing one gets
    // back every attribute it had.
    static status_t Write(const char* folder, const CalendarItem& item, const entry_ref* existing, entry_ref* written);

    // Removes the hidden folders this process made new entries in (each empty between writes); the next
    // write makes them again. An import calls it when done; otherwise they go at the process's end.
    static void ReleaseStaging();

    // Removes what writers killed half-way left in a kind's folder (hidden folders that no one holds).
    // Write does it once per folder and process.
    static void CleanLeftovers(const char* kindFolder);

    // Tests only: fault is called between the writes of an entry, with the step ("staged": a new entry
    // whole under its hidden name; "extras": an existing one with the mapping's attributes written) and
    // the file's path; a status other than B_OK fails the write there. Null for none.
    typedef status_t (*Fault)(const char* step, const char* path);
    static void SetFaultForTesting(Fault fault);

    // A random UUID, lower case.
    static BString NewUid();

    // The folder of a kind's entries in an entries folder: "Tasks" or "Appointments".
    static const char* FolderOf(CalendarItem::Kind kind);

private:
    static void CleanLeftoversOnce(const std::string& kindFolder);
    static status_t StagingFolder(const std::string& kindFolder, bool again, std::string* path);
    static status_t ReadItem(const entry_ref& ref, bool keepUid, CalendarItem* item, status_t* kept);
};
