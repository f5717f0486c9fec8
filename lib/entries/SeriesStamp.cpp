/*
 * Converts between time_t values and fixed-width UTC stamps, singly or in comma-separated lists.
 * Format and Parse handle one stamp and the list functions are built on them. Both list functions
 * sort and drop duplicates, so equal sets of moments give equal text.
 */
#include "entries/SeriesStamp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool Digits(const char* text, int count, int* value)
{
    *value = 0;
    for (int i = 0; i < count; i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        *value = *value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

BString SeriesStamp::Format(time_t when)
{
    struct tm utc = {};
    // A time whose year does not fit struct tm gives an empty string.
    if (gmtime_r(&when, &utc) == nullptr)
        return BString();
    char text[80];
    snprintf(text, sizeof(text), "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
        utc.tm_hour, utc.tm_min, utc.tm_sec);
    return BString(text);
}

bool SeriesStamp::Parse(const char* text, time_t* when)
{
    // Exactly 16 characters are required first, so the fixed offsets below stay inside the text.
    if (text == nullptr || strlen(text) != 16 || text[8] != 'T' || text[15] != 'Z')
        return false;
    int year, month, day, hour, minute, second;
    if (!Digits(text, 4, &year) || !Digits(text + 4, 2, &month) || !Digits(text + 6, 2, &day)
        || !Digits(text + 9, 2, &hour) || !Digits(text + 11, 2, &minute) || !Digits(text + 13, 2, &second))
        return false;
    // Only the day's lower bound is tested here; timegm settles the upper one. For 20230230 it
    // normalises utc to 2 March, and the comparison after it refuses the stamp. A leap second (60)
    // is refused too.
    if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return false;
    struct tm utc = {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    const time_t moment = timegm(&utc);
    // A day that the month does not have comes back as another day: no such moment.
    if (utc.tm_mday != day || utc.tm_mon != month - 1)
        return false;
    *when = moment;
    return true;
}

bool SeriesStamp::ParseList(const BString& text, std::vector<time_t>* moments)
{
    moments->clear();
    const std::string all = text.Std();
    size_t begin = 0;
    // An empty text gives an empty list and true. One comma at the end is accepted, an empty item
    // before a comma is not.
    while (begin < all.size()) {
        size_t end = all.find(',', begin);
        if (end == std::string::npos)
            end = all.size();
        time_t when = 0;
        if (!Parse(all.substr(begin, end - begin).c_str(), &when))
            return false;
        moments->push_back(when);
        begin = end + 1;
    }
    std::sort(moments->begin(), moments->end());
    moments->erase(std::unique(moments->begin(), moments->end()), moments->end());
    return true;
}

BString SeriesStamp::FormatList(std::vector<time_t> moments)
{
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    BString text;
    for (time_t when : moments) {
        if (!text.IsEmpty())
            text += ",";
        text += SeriesStamp::Format(when);
    }
    return text;
}
