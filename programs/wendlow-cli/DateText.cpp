/*
 * Turns date text from the command line into a time_t and back. Parse moves one pointer through
 * the text from left to right: first the day, then an optional time, then an optional UTC offset.
 * With an offset, DaysFromCivil gives the moment; without one, mktime applies the local zone, and
 * InRange judges the result either way. The three Format methods share FormatLocal and return an
 * empty string when localtime_r fails.
 */
#include "wendlow-cli/DateText.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Reads exactly `count` digits; on failure p and *value stay as they were. A NUL is no digit, so a
// text that ends early stops the loop before anything past its end is read.
bool ReadDigits(const char*& p, int count, int* value)
{
    int result = 0;
    for (int i = 0; i < count; i++) {
        if (!isdigit(static_cast<unsigned char>(p[i])))
            return false;
        result = result * 10 + (p[i] - '0');
    }
    p += count;
    *value = result;
    return true;
}

// The local day that holds `when`, moved on by `days`.
bool LocalDay(time_t when, int days, int* year, int* month, int* day)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr)
        return false;
    // mktime carries a day outside the month over into the next one: December 31 plus 1 is day 32,
    // which comes out as January 1.
    local.tm_mday += days;
    local.tm_hour = 12; // away from the hours a change of daylight saving time skips
    local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    if (mktime(&local) == -1)
        return false;
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
    return true;
}

// Whether the day exists in that month. The table gives February 29 days and the last line takes
// the 29th back outside leap years: 2000-02-29 passes, 1900-02-29 does not. The month is tested
// first because it indexes the table.
bool DaysInMonth(int year, int month, int day)
{
    static const int kDays[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1])
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day <= 28 || leap;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long year, int month, int day)
{
    // Years are counted from March, so that a leap day comes last in its year. 1970-01-01 falls in
    // year 1969: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 -
    // 719468 = 0.
    year -= month <= 2;
    // Division rounds toward zero; the - 399 makes it round down, so that yearOfEra stays within 0
    // to 399 even for January of year 0, which counts as year -1.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// format's "%Y" always has four digits, as ISO 8601 wants (strftime writes year 1 as "1").
BString FormatLocal(time_t when, const char* format)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr)
        return BString();
    char year[16];
    snprintf(year, sizeof(year), "%04lld", static_cast<long long>(local.tm_year) + 1900);
    std::string pattern = format;
    for (size_t at = pattern.find("%Y"); at != std::string::npos; at = pattern.find("%Y", at + 1))
        pattern.replace(at, 2, year);
    char text[96];
    size_t length = strftime(text, sizeof(text), pattern.c_str(), &local);
    return BString(text, static_cast<int32>(length));
}

bool YearOf(time_t when, bool utc, long long* year)
{
    struct tm broken;
    if ((utc ? gmtime_r(&when, &broken) : localtime_r(&when, &broken)) == nullptr)
        return false;
    *year = static_cast<long long>(broken.tm_year) + 1900;
    return true;
}

} // namespace

DateText::Result DateText::Parse(const char* text, DayTime dayOnly, time_t now, time_t* when)
{
    if (text == nullptr)
        return NOT_A_DATE;
    const char* p = text;
    int year = 0;
    int month = 0;
    int day = 0;

    if (strncmp(p, "today", 5) == 0 || strncmp(p, "tomorrow", 8) == 0 || *p == '+' || *p == '-') {
        int days = 0;
        if (strncmp(p, "today", 5) == 0) {
            p += 5;
        } else if (strncmp(p, "tomorrow", 8) == 0) {
            p += 8;
            days = 1;
        } else {
            const bool negative = *p == '-';
            p++;
            long count = 0;
            int digits = 0;
            // Six digits at most: 999999w is 6999993 days, which still fits an int. A seventh
            // digit stays at p, and the test for 'd' or 'w' then refuses the text.
            while (isdigit(static_cast<unsigned char>(*p)) && digits < 6) {
                count = count * 10 + (*p - '0');
                p++;
                digits++;
            }
            if (digits == 0 || (*p != 'd' && *p != 'w'))
                return NOT_A_DATE;
            if (*p == 'w')
                count *= 7;
            p++;
            days = static_cast<int>(negative ? -count : count);
        }
        if (!LocalDay(now, days, &year, &month, &day))
            return OUT_OF_RANGE;
    } else {
        if (!ReadDigits(p, 4, &year) || *p++ != '-' || !ReadDigits(p, 2, &month) || *p++ != '-'
            || !ReadDigits(p, 2, &day) || !DaysInMonth(year, month, day))
            return NOT_A_DATE;
    }

    int hour = 0;
    int minute = 0;
    int second = 0;
    bool timeGiven = false;
    if (*p == 'T' || *p == ' ') {
        p++;
        if (!ReadDigits(p, 2, &hour) || *p++ != ':' || !ReadDigits(p, 2, &minute))
            return NOT_A_DATE;
        if (*p == ':' && (p++, !ReadDigits(p, 2, &second)))
            return NOT_A_DATE;
        if (hour > 23 || minute > 59 || second > 59)
            return NOT_A_DATE;
        timeGiven = true;
    }

    // An explicit offset fixes the moment; without one, the time is local.
    bool utcGiven = false;
    long offset = 0;
    if (*p == 'Z') {
        p++;
        utcGiven = true;
    } else if (timeGiven && (*p == '+' || *p == '-')) {
        const int sign = *p == '-' ? -1 : 1;
        p++;
        int offsetHours = 0;
        int offsetMinutes = 0;
        if (!ReadDigits(p, 2, &offsetHours))
            return NOT_A_DATE;
        // The colon and the minutes are optional: +01:00, +0100 and +01 mean the same.
        if (*p == ':')
            p++;
        if (isdigit(static_cast<unsigned char>(*p)) && !ReadDigits(p, 2, &offsetMinutes))
            return NOT_A_DATE;
        if (offsetHours > 23 || offsetMinutes > 59)
            return NOT_A_DATE;
        offset = sign * (offsetHours * 3600L + offsetMinutes * 60L);
        utcGiven = true;
    }
    // Anything left over makes the text no date, and so does a Z straight after the day, as in
    // 2026-12-24Z.
    if (*p != '\0' || (utcGiven && !timeGiven))
        return NOT_A_DATE;
    if (!timeGiven && dayOnly == END_OF_DAY) {
        hour = 23;
        minute = 59;
        second = 59;
    }

    long long seconds;
    if (utcGiven) {
        // Local time is UTC plus the offset, so the offset is subtracted: 18:30+01:00 is 17:30
        // UTC.
        seconds = DaysFromCivil(year, month, day) * 86400LL + hour * 3600LL + minute * 60LL + second - offset;
    } else {
        if (year < kFirstYear || year > kLastYear)
            return OUT_OF_RANGE;
        struct tm local = {};
        local.tm_year = year - 1900;
        local.tm_mon = month - 1;
        local.tm_mday = day;
        local.tm_hour = hour;
        local.tm_min = minute;
        local.tm_sec = second;
        local.tm_isdst = -1;
        // -1 is also a real moment, one second before 1970 in UTC, so errno has to tell it from a
        // failure. It is cleared first because an older error could still be in it.
        errno = 0;
        time_t made = mktime(&local);
        if (made == -1 && errno != 0)
            return OUT_OF_RANGE;
        seconds = made;
    }
    // 0 means "not set" to the entries.
    if (seconds == 0 || !InRange(static_cast<time_t>(seconds)))
        return OUT_OF_RANGE;
    *when = static_cast<time_t>(seconds);
    return PARSED;
}

// Near either end the two years can differ: 9999-12-31T23:30 at -01:00 is already in year 10000 in
// UTC.
bool DateText::InRange(time_t when)
{
    long long local = 0;
    long long utc = 0;
    return YearOf(when, false, &local) && YearOf(when, true, &utc) && local >= kFirstYear && local <= kLastYear
        && utc >= kFirstYear && utc <= kLastYear;
}

BString DateText::Format(time_t when)
{
    return FormatLocal(when, "%Y-%m-%dT%H:%M:%S");
}

BString DateText::FormatWithOffset(time_t when)
{
    struct tm local;
    if (localtime_r(&when, &local) == nullptr)
        return BString();
    // ISO 8601's extended offset (+01:00), which JSON readers expect; strftime's %z gives +0100.
    const long offset = local.tm_gmtoff;
    // The sign is written apart from the digits: -12600 gives 12600 / 3600 = 3 and 12600 / 60 % 60
    // = 30, so -03:30. Odd seconds of an offset are dropped.
    const int magnitude = static_cast<int>((offset < 0 ? -offset : offset) % 86400);
    char zone[48];
    snprintf(zone, sizeof(zone), "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
    return FormatLocal(when, "%Y-%m-%dT%H:%M:%S") + zone;
}

BString DateText::FormatShort(time_t when)
{
    return FormatLocal(when, "%Y-%m-%d %H:%M");
}
