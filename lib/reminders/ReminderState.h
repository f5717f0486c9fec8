#pragma once

#include "reminders/ReminderTable.h"

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <string>
#include <vector>

// What the reminder service keeps between runs, so that a reminder is shown once even across restarts:
// the moment up to which every reminder has been handled, and the snoozed ones (those that fell due but
// could not be shown yet among them). A small text file, written whole through an atomic replace:
//     wendlow-reminders 1
//     folder /home/ann/Wendlow
//     shown-until 1766395800
//     snooze 1766396400 Tasks/1766390000
//     snooze 1766397000 Appointments/standup
//     snooze-occurrence 1766397600 Appointments/standup
// A snooze of an occurrence of a repeating entry is followed by the occurrence's original start.
// Paths are relative to the folder, with bytes below '!', '%' and DEL written as %XX.
struct ReminderState {
    time_t shownUntil = 0;
    std::vector<SnoozedReminder> snoozes;

    // The state file of the entries folder given, in the state folder ($XDG_STATE_HOME/wendlow), made
    // when missing when create is set; one per folder, so that services for two folders keep apart.
    static status_t PathFor(const BString& folder, BString* path, bool create);

    // B_ENTRY_NOT_FOUND when there is none yet; B_BAD_DATA when it is not such a file (what could be
    // read is kept).
    static status_t Load(const char* path, ReminderState* state);
    static status_t Save(const char* path, const BString& folder, const ReminderState& state);

    static std::string Encode(const std::string& path);
    // False when the text is not an encoded path.
    static bool Decode(const std::string& text, std::string* path);
};
