#pragma once

#include "entries/CalendarItem.h"
#include "icalendar/ImportReport.h"

#include <string>
#include <vector>

// libical's component, kept out of this header.
struct icalcomponent_impl;

// Imports iCalendar files into an entries folder: VTODOs become tasks in its Tasks/, VEVENTs
// appointments in its Appointments/ (each made when missing). An item whose UID an entry of its
// kind already has updates that entry instead of making a new one. Every file is read and checked
// before anything is written, so a malformed one changes nothing; an item that cannot be stored is
// left out with its reason, and the others go on.
class CalendarImport {
public:
    explicit CalendarImport(std::string folder = ".");

    // The longest physical line taken; longer ones are not iCalendar that any program writes.
    static const size_t kMaxLineLength;

    // Reads and checks one calendar file, its text in text and name used in messages. False, with
    // *error as "NAME:LINE: what", for a file that is not well-formed iCalendar; nothing of it is kept.
    bool Add(const std::string& name, const std::string& text, std::string* error);
    // The same for the file at path, links followed; a pipe is read to its end. Named in messages by
    // name, else by path.
    bool AddFile(const char* path, std::string* error);
    bool AddFile(const char* path, const std::string& name, std::string* error);

    // Writes the items of every calendar added; the report tells what became of each component.
    void Apply(ImportReport* report);

    // The items found so far, with their planned outcomes, before Apply.
    size_t PendingCount() const { return fPending.size(); }

private:
    struct Pending {
        ImportReport::Item report;
        CalendarItem item;
        bool write = false;
        // A changed occurrence whose series is not in the calendar: a calendar of it alone (with the
        // zones), folded into its series when an entry holds that, else written as item.
        std::string occurrence;
    };

    // Folds the changed occurrence at pending (a component of calendar) into its series, found in
    // found or among the items of the files added before; one without its series is kept alone.
    void Fold(
        icalcomponent_impl* component, icalcomponent_impl* calendar, Pending* pending, std::vector<Pending>* found);

    std::string fFolder;
    std::vector<Pending> fPending;
};
