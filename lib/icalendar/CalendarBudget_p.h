#pragma once

#include <chrono>

// The time one item may take to be read: a rule or a zone that takes longer is one no program means.
// Begin and End bracket the reading of one item; Over says whether its time is up. The deadline is the
// calling thread's own (each thread reads one item at a time); no item being read is never over.
class CalendarBudget {
public:
    static const std::chrono::milliseconds kPerItem;

    static void Begin();
    static void End();
    static bool Over();
};
