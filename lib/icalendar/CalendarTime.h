#pragma once

#include <ctime>
#include <string>

// The arithmetic of local, UTC and whole-day times that the calendar mapping does on the moments
// entries hold (seconds since 1970): local times by the process's zone (TZ), days as the calendar
// counts them. Thread-safe: it keeps no state (the C library's localtime_r and mktime).
class CalendarTime {
public:
    // The moment of a local wall-clock time; a time that a daylight-saving change skips or repeats is
    // taken as mktime takes it.
    static time_t Local(int year, int month, int day, int hour, int minute, int second);
    static struct tm LocalParts(time_t when);
    static bool AtLocalMidnight(time_t when);
    // Whether when counts as the end of its local day: an all-day task is due at the last second of its
    // day, and a deadline set again in a window, which picks quarter hours, still counts from 23:45 on.
    static bool AtEndOfLocalDay(time_t when);
    // The whole days from one calendar date to another (negative when to comes first).
    static int DaysBetween(int fromYear, int fromMonth, int fromDay, int toYear, int toMonth, int toDay);
    // Whether an entry can hold the moment: the years 1 to 9999 (UTC), which every reader of entries can
    // show, and not 0, which an entry takes for no time at all. False with *why, which begins with what.
    static bool Storable(time_t seconds, const char* what, std::string* why);
};
