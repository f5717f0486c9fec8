#pragma once

#include <libical/ical.h>

// Whether libical can be asked for a rule's occurrences at all. Below a day it steps second by second
// (or minute, or hour) and tests each step against the BY parts, without end and without a way to stop
// it: "FREQ=SECONDLY;BYSECOND=60" or "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=31" never return. The expansion
// refuses such a rule and the import leaves it at its first occurrence. No state: thread-safe.
class RuleCheck {
public:
    static bool Followable(const icalrecurrencetype& rule);
};
