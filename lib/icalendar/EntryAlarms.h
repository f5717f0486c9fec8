#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>
#include <vector>

// An entry's own alarms as its alarms attribute ("TASK:alarms", "APPOINTMENT:alarms") holds them: RFC 5545
// trigger values separated by commas, a duration relative to the entry's start (a task's deadline), such
// as "-PT15M" or "PT0S", or a moment in UTC, such as "20270105T090000Z". The attribute's absence means the
// entry has none of its own (the global lead time applies); an empty text means explicitly none (no
// reminder at all). Values are parsed by libical; plain data, used freely between threads.
class EntryAlarms {
public:
    struct Trigger {
        // A fixed moment; else an offset from the start, negative before it.
        bool absolute = false;
        // Seconds: the offset, or the moment since the epoch.
        time_t value = 0;

        bool operator==(const Trigger&) const = default;
    };

    // Text as the attribute holds it (spaces around a value are allowed). False, with triggers left
    // empty, when any value is not a trigger; an empty text is an empty list.
    static bool Parse(const BString& text, std::vector<Trigger>* triggers);
    // The values that are triggers, skipping the rest: how a reader takes a file another program wrote.
    static std::vector<Trigger> ParseLenient(const BString& text);
    // One value; false when it is not a trigger.
    static bool ParseOne(const char* value, Trigger* trigger);

    // The attribute's text: each trigger in its RFC 5545 form ("-PT15M", "P1W", "20270105T090000Z").
    static BString Format(const std::vector<Trigger>& triggers);
    static BString FormatOne(const Trigger& trigger);

    // The moments the triggers fall at for an entry starting at start (0: no start, so only the absolute
    // ones count), earliest first, each once; a moment outside the times an entry holds is left out.
    static std::vector<time_t> Moments(const std::vector<Trigger>& triggers, time_t start);
};
