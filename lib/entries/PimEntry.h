#pragma once

#include "entries/SeriesFields.h"

#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class BFile;
class BNode;

// The base of the entry records. An entry, on this side, is a task or an appointment kept in a file; the
// kit's BEntry and entry_ref name the file itself, whatever it holds. A record is built on one thread and
// from then on used by one thread at a time (its window's, or a tool's); it has no lock. The helpers below
// hold the rules that the entry files of both kinds follow.
//
// Saving is safe against other writers of the same file (a shell's setfattr, another program, a sync)
// and against a file system that refuses a value:
// - The record keeps, as its base, each of its attributes as the file held it when the record was
//   loaded, and again after each save. A save compares three values per attribute: the base, the
//   file's value now, and the record's. What only the record changed is written; what only another
//   program changed is kept, and the record's getters go on returning the value they had. An attribute
//   that both changed to different values is a conflict: the save writes nothing at all and fails
//   with B_MISMATCHED_VALUES; GetConflicts names them, and OverrideConflicts lets the next save write
//   the record's values over them. Where nobody changed an attribute, the save writes it again as the
//   record holds it (so a missing one is filled in and every save sets the type). Attributes that the
//   kind does not name are never touched.
// - A file stays an entry of its kind: after a save its MIME type is the kind's, and each attribute of
//   the kind that the record holds a value for is present in the kind's form (type code, width, a text's
//   NUL). Another program's removal of such an attribute, or a value of another form, is no value to
//   keep: the save writes the record's over it, without a conflict.
// - A save that fails after it has changed the file puts back every attribute it changed, and removes
//   the ones it added, so that the file is as it was; a new record's first save removes the file it
//   made. The record keeps its values and stays modified.
//
// A program without windows (a command-line tool) loads a record from a ref, calls the setters and
// Save; when GetLastError is B_MISMATCHED_VALUES it may call OverrideConflicts and Save again, which
// then writes exactly the attributes that it changed (and those nobody changed).
class PimEntry {
public:
    // The times an entry holds: 0001-01-01 00:00:00 to 9999-12-31 23:59:59 UTC, the years that four
    // digits (and so iCalendar and every reader of entries) can show.
    static constexpr time_t kFirstTime = -62135596800LL;
    static constexpr time_t kLastTime = 253402300799LL;

    // A time attribute's data (after its type code) as seconds since the epoch: 4 bytes are a 32-bit
    // time, 8 bytes a 64-bit one, both in the host's order. False for any other width, and for a time
    // outside kFirstTime to kLastTime.
    static bool DecodeTime(const void* data, size_t size, time_t* when);

    PimEntry();
    virtual ~PimEntry();
    PimEntry(const PimEntry&) = delete;
    PimEntry& operator=(const PimEntry&) = delete;

    // True once the record is in its entry file; the base has no attributes and writes nothing.
    virtual bool Save();

    // The file a save writes, for messages: the record's own, or the one a new record's save makes
    // (absolute). Empty for the base.
    virtual BString GetSavePath() const;

    // The leaf name of the record's file: a new record's is made from the current time, and its first
    // save moves it on past names that are taken. Empty for a record whose file did not open.
    BString GetId() const { return fId; }
    // True for a record made new, false for one read from an entry file.
    bool IsNew() const { return !fRef; }

    // The texts both kinds hold, each in an attribute of its kind ("TASK:summary").
    BString GetSummary() const { return fSummary; }
    BString GetDescription() const { return fDescription; }
    BString GetCategory() const { return fCategory; }
    // Each marks the record modified only when the value changes.
    // The entry's own alarms, as its alarms attribute holds them (see EntryFormat.h): none when it has none
    // of its own, so that the global lead time applies; an empty text when they are off.
    std::optional<BString> GetAlarms() const { return fAlarms; }
    void SetAlarms(const std::optional<BString>& alarms);
    void SetSummary(const BString& summary);
    void SetDescription(const BString& description);
    void SetCategory(const BString& category);

    bool IsModified() const { return fModified; }
    // Why the last Save failed: B_OK after a save that succeeded, and before any. B_MISMATCHED_VALUES
    // for a conflict with another program's changes.
    status_t GetLastError() const { return fLastError; }
    void SetModified(bool modified) { fModified = modified; }

    // After a Save that failed with B_MISMATCHED_VALUES: the attributes ("TASK:summary") that another
    // program changed in the file since the record read it, and that the record changed to another
    // value; in the kind's order. Empty after any other save.
    std::vector<BString> GetConflicts() const;
    // Takes the values the failed Save found for its conflicts as seen, so that the next Save writes
    // the record's values over them; should the file change again meanwhile, that is a new conflict.
    void OverrideConflicts();

    // An attribute that another module keeps beside the record's own (a calendar's UID), written by
    // the next saves together with the record's, under the same rules, so that a new entry is made
    // whole in one save: the type code and data, or absent to have it removed.
    void SetExtraAttribute(const char* name, type_code type, const void* data, size_t size);
    void SetExtraAbsent(const char* name);

protected:
    // Whether a kind's record is made new or is to be read from its file.
    enum class Origin { kNew, kLoaded };
    // A record of the kind whose folder is kindFolder (its name, as in EntryFormat): a new record's file
    // goes there under the working directory. A new one is named by the current time; one to be loaded
    // has no id until OpenToLoad.
    PimEntry(const char* kindFolder, Origin origin);

    // A new record's file goes into this folder (a path ending in '/') instead.
    void SetFolder(const BString& folder) { fFolder = folder; }
    // Opens the ref's file to load the record from; once open, the record is that file's (its ref, and
    // as id its leaf name, links not followed). False, the record left blank, when it does not open.
    bool OpenToLoad(const entry_ref& ref, BFile* file);

    // One attribute of an entry file: the extended attribute's full name ("user.TASK:summary") and its
    // stored bytes (for a typed attribute the type code, most significant byte first, then the data),
    // none when it is absent, or removed by a save.
    struct StoredValue {
        std::string name;
        std::optional<std::string> bytes;
        // The form of the kind's value: its type code and, for a number, its width in bytes (0 for a
        // text, which ends in its NUL). An extra attribute has no type here, and its form is not checked.
        type_code type = 0;
        size_t width = 0;
    };
    // The kind's attributes as one read of the file found them: full name to bytes, none when absent;
    // an attribute that could not be read is left out.
    using StoredSnapshot = std::map<std::string, std::optional<std::string>>;

    // The attributes of the record as a save would store them now, in the order it writes them, the
    // MIME type last. B_BAD_VALUE when a value does not fit its attribute. The base has none.
    virtual status_t GetStoredValues(std::vector<StoredValue>* values) const;

    // The id of a new record: the decimal text of the current time.
    static BString NewId();

    // Loading. Numbers are read whatever their stored type, at most width bytes into a field that the
    // caller has zeroed; a missing text is empty.
    static void LoadNumber(const BNode& node, const char* name, type_code type, void* field, size_t width);
    static BString LoadText(const BNode& node, const char* name);
    // A record loaded from a file takes its fields and its base from one read of each attribute, so that
    // a change another program makes meanwhile is either in both or in neither: were the two read
    // apart, a save would take the change for the record's own and write the older value back.
    // ReadSnapshot reads the kind's attributes (call it while the fields are still blank); the kind loads
    // its fields from the snapshot, then hands it to LoadBase.
    StoredSnapshot ReadSnapshot(const BNode& node) const;
    static void LoadNumber(const StoredSnapshot& snapshot, const char* name, void* field, size_t width);
    // A time of 4 or 8 bytes, whatever its stored type; one of another width is unreadable and leaves
    // the field 0.
    static void LoadTime(const StoredSnapshot& snapshot, const char* name, time_t* field);
    static BString LoadText(const StoredSnapshot& snapshot, const char* name);
    // A text that may be absent, which is a value of its own (an entry's alarms).
    static std::optional<BString> LoadOptionalText(const StoredSnapshot& snapshot, const char* name);
    void LoadBase(const StoredSnapshot& snapshot);

    // The shared texts from a snapshot, as LoadText reads them, and as a save stores them, in this order:
    // by the attributes the kind keeps them in.
    void LoadAlarms(const StoredSnapshot& snapshot, const char* name);
    void LoadTexts(const StoredSnapshot& snapshot, const char* summary, const char* description, const char* category);
    void AddTexts(
        std::vector<StoredValue>* values, const char* summary, const char* description, const char* category) const;

    // Reads the rule, and the other texts only while it says the entry repeats.
    static void LoadSeriesTexts(const StoredSnapshot& snapshot, const SeriesNames& names, SeriesFields* series);
    // A series' text as a save stores it: present only while the entry repeats and the text is not empty,
    // so that an entry that does not repeat carries none and ending a series removes them all.
    static void AddSeriesText(std::vector<StoredValue>* values, bool repeats, const char* name, const BString& value);
    static void AddSeriesTexts(std::vector<StoredValue>* values, const SeriesNames& names, const SeriesFields& series);

    // Opens the file that a save writes. A record loaded from a file writes that file and never
    // creates it. A new record's first save creates folder/id exclusively (making folder, but not the
    // folders above it, when it is missing) and, when that name is taken, moves the id on to the next
    // free number; its later saves open the same path again, creating it if it has been removed
    // meanwhile. *created tells whether this call made it.
    status_t OpenForSave(BFile* file, bool* created);

    // The stored forms of the kinds' values. A time is stored in 4 bytes when it fits 32 bits, as
    // other readers of entry files know it, and in 8 bytes otherwise; a save keeps a time the file
    // holds at the same moment in the width it has there. A time outside kFirstTime to kLastTime is
    // B_BAD_VALUE.
    static status_t AddTime(std::vector<StoredValue>* values, const char* name, time_t value);
    static void AddInt32(std::vector<StoredValue>* values, const char* name, int32 value);
    static void AddInt16(std::vector<StoredValue>* values, const char* name, int16 value);
    static void AddText(std::vector<StoredValue>* values, const char* name, const BString& value);
    // A text while it has a value, else absent (removed by a save).
    static void AddOptionalText(
        std::vector<StoredValue>* values, const char* name, const std::optional<BString>& value);
    // An attribute of the kind that the record has no value for (type and width as in StoredValue).
    static void AddAbsent(std::vector<StoredValue>* values, const char* name, type_code type = 0, size_t width = 0);
    static void AddType(std::vector<StoredValue>* values, const char* mimeType);

    // While set, saves leave the attribute ("APPOINTMENT:end") as the file holds it, whatever the
    // record's value: for a value that an editor shows in a form of its own and the user left alone.
    void SetLeftAlone(const char* name, bool leave);

    // The writes of a save on the file OpenForSave opened (created: by this save, so that nothing in
    // it is another program's), by the rules of the class comment. On success the written values
    // become the base.
    status_t WriteStoredValues(BNode& file, bool created);

    // Ends a save whose writes gave status. A failed save removes a file that it created itself, so
    // that no half-written entry is left behind; should that removal fail, the file stays the
    // record's own and the next save rewrites it. A successful one clears the modified flag and
    // registers the category with the application's registry, if there is one.
    bool FinishSave(status_t status, bool created, const BString& category);

private:
    // The leaf name of the ref, links not followed, else a new id.
    static BString LoadId(const entry_ref& ref);

    // An attribute as the record last saw it in its file (stored), and the record's own value then
    // (held); synced while the stored value is the record's (read by it, or written by it), false once
    // a save has kept another program's change.
    struct BaseValue {
        std::optional<std::string> stored;
        std::optional<std::string> held;
        bool synced = true;
    };
    struct Conflict {
        std::string name;
        std::optional<std::string> found;
    };

    BString fId;
    std::optional<entry_ref> fRef; // the file a loaded record was read from
    bool fFileMade = false; // a save of this new record has created its file
    BString fFolder; // where a new record's file goes
    BString fSummary;
    BString fDescription;
    BString fCategory;
    std::optional<BString> fAlarms;
    bool fModified;
    status_t fLastError = B_OK;
    std::map<std::string, BaseValue> fBase;
    std::vector<Conflict> fConflicts;
    std::vector<StoredValue> fExtras;
    std::set<std::string> fLeftAlone;
};
