#pragma once

#include <Entry.h>
#include <String.h>
#include <SupportDefs.h>

#include <ctime>

class BFile;
class BNode;

// The base of the entry records. A record is built on one thread and from then on used by one thread
// at a time (its window's); it has no lock. The helpers below hold the rules that the entry files of
// both kinds follow.
class PimEntry {
public:
    PimEntry();
    virtual ~PimEntry();
    PimEntry(const PimEntry&) = delete;
    PimEntry& operator=(const PimEntry&) = delete;

    // True once the record is in its entry file; the base does nothing.
    virtual bool Save();

    bool IsModified() const { return fModified; }
    // Why the last Save failed: B_OK after a save that succeeded, and before any.
    status_t GetLastError() const { return fLastError; }
    void SetModified(bool modified) { fModified = modified; }

protected:
    // The id of a new record: the decimal text of the current time.
    static BString NewId();

    // Loading. Numbers are read whatever their stored type, at most width bytes into a field that the
    // caller has zeroed; a missing text is empty. The id is the leaf name of the ref, links not
    // followed, else a new id.
    static void LoadNumber(const BNode& node, const char* name, type_code type, void* field, size_t width);
    static BString LoadText(const BNode& node, const char* name);
    static BString LoadId(const entry_ref& ref);

    // Opens the file that a save writes. A record loaded from a file writes that file and never
    // creates it. A new record's first save creates folder/id exclusively and, when that name is
    // taken, moves the id on to the next free number; its later saves (fileMade) open the same path
    // again, creating it if it has been removed meanwhile. *created tells whether this call made it.
    static status_t OpenForSave(
        BFile* file, const entry_ref* ref, const char* folder, BString* id, bool fileMade, bool* created);

    // The writes of a save. Each returns its status; removing an attribute that is not there is no
    // failure. Times are stored in 32 bits, and one that does not fit is refused.
    static status_t WriteTime(BNode& node, const char* name, time_t value);
    static status_t WriteInt32(BNode& node, const char* name, int32 value);
    static status_t WriteInt16(BNode& node, const char* name, int16 value);
    static status_t WriteText(BNode& node, const char* name, const BString& value);
    static status_t RemoveAttribute(BNode& node, const char* name);
    static status_t WriteType(BNode& node, const char* mimeType);

    // Ends a save whose writes gave status. A failed save removes a file that it created itself, so
    // that no half-written entry is left behind; should that removal fail, the file stays the
    // record's own (*fileMade) and the next save rewrites it. A successful one clears the modified
    // flag and registers the category with the application's registry, if there is one.
    bool FinishSave(
        status_t status, bool created, const char* folder, const BString& id, bool* fileMade, const BString& category);

    // Keeps the first failure of a sequence of writes.
    static void KeepFirstFailure(status_t* first, status_t status)
    {
        if (*first == B_OK)
            *first = status;
    }

private:
    bool fModified;
    status_t fLastError = B_OK;
};
