/*
 * Passes a rule of daily or lower frequency as it is, and a more frequent one only when all nine
 * BY parts are absent.
 */
#include "recurrence/RuleCheck.h"

bool RuleCheck::Followable(const icalrecurrencetype& rule)
{
    if (rule.freq != ICAL_SECONDLY_RECURRENCE && rule.freq != ICAL_MINUTELY_RECURRENCE
        && rule.freq != ICAL_HOURLY_RECURRENCE)
        return true;
    const short* parts[] = { rule.by_second, rule.by_minute, rule.by_hour, rule.by_day, rule.by_month_day,
        rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos };
    // libical marks an unused part by the end value in its first place.
    for (const short* part : parts) {
        if (part[0] != ICAL_RECURRENCE_ARRAY_MAX)
            return false;
    }
    return true;
}
