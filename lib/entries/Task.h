#pragma once

#include "entries/PimEntry.h"

#include <storage/Entry.h>
#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <optional>
#include <vector>

// A to-do item, kept in a Task file: an empty file in "Tasks/" of type "text/task" whose data are the
// attributes TASK:deadline (TIME, only while there is a deadline), TASK:priority (LONG), TASK:status
// (SHRT), TASK:summary, TASK:description and TASK:category (CSTR). Its icons follow its priority.
class Task : public PimEntry {
public:
    // A new task named by the current time.
    Task();
    // A task read from a Task file; blank, without id or ref, when the file does not open.
    explicit Task(entry_ref ref);
    // A new task whose file goes into the folder (a path ending in '/') instead of "Tasks/"
    // under the working directory.
    static Task* NewIn(const BString& folder);
    ~Task() override;

    // Writes the attributes and the type by the rules of PimEntry (what another program changed
    // meanwhile is kept, a conflict writes nothing, a failure puts the file back), then the icons of
    // the priority the file holds. False when the file does not open, a write fails or there is a
    // conflict (GetLastError says which); the record then stays modified.
    bool Save() override;
    BString GetSavePath() const override;

    BString GetId() const { return fId; }
    // True for a record made new, false for one read from an entry file.
    bool IsNew() const { return !fRef; }
    uint32 GetPriority() const { return fPriority; }
    uint16 GetStatus() const { return fStatus; }
    time_t GetDeadline() const { return fDeadline; }
    BString GetSummary() const { return fSummary; }
    BString GetDescription() const { return fDescription; }
    BString GetCategory() const { return fCategory; }
    // The entry's own alarms, as its alarms attribute holds them (see EntryFormat.h): none when it has none
    // of its own, so that the global lead time applies; an empty text when they are off.
    std::optional<BString> GetAlarms() const { return fAlarms; }

    // Each marks the record modified only when the value changes.
    void SetPriority(uint32 priority);
    void SetStatus(uint16 status);
    void SetDeadline(time_t deadline);
    void SetSummary(const BString& summary);
    void SetDescription(const BString& description);
    void SetCategory(const BString& category);
    void SetAlarms(const std::optional<BString>& alarms);

protected:
    status_t GetStoredValues(std::vector<StoredValue>* values) const override;

private:
    static void SetIcons(BNode& node, uint32 priority, bool created);

    BString fId;
    uint32 fPriority;
    uint16 fStatus;
    time_t fDeadline;
    BString fSummary;
    BString fDescription;
    BString fCategory;
    std::optional<BString> fAlarms;
    std::optional<entry_ref> fRef;
    bool fFileMade; // a save of this new record has created its file
    BString fFolder; // where a new record's file goes
};
