/*
 * Keeps a deadline per thread on the steady clock, which clock changes do not move: Begin sets it,
 * End resets it to the largest time point, Over compares.
 */
#include "icalendar/CalendarBudget_p.h"

const std::chrono::milliseconds CalendarBudget::kPerItem(2000);

namespace {

thread_local std::chrono::steady_clock::time_point tItemDeadline = std::chrono::steady_clock::time_point::max();

} // namespace

void CalendarBudget::Begin()
{
    tItemDeadline = std::chrono::steady_clock::now() + kPerItem;
}

void CalendarBudget::End()
{
    tItemDeadline = std::chrono::steady_clock::time_point::max();
}

bool CalendarBudget::Over()
{
    return std::chrono::steady_clock::now() > tItemDeadline;
}
