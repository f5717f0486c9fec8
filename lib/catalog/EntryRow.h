#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <ctime>

// The two kinds of entry (a record's file, not the kit's BEntry), told apart by the file's MIME type alone.
// ENTRY_ names a kind; the kit's B_ENTRY_ constants are about file-system entries.
enum entry_kind : uint8 {
    ENTRY_TASK,
    ENTRY_APPOINTMENT,
};

// The fields of a row, as bits of EntryRow::fieldsRead and fieldsNotUtf8.
enum entry_field : uint32 {
    FIELD_PRIORITY = 1 << 0,
    FIELD_STATUS = 1 << 1,
    FIELD_DEADLINE = 1 << 2,
    FIELD_SUMMARY = 1 << 3,
    FIELD_DESCRIPTION = 1 << 4,
    FIELD_CATEGORY = 1 << 5,
    FIELD_START = 1 << 6,
    FIELD_END = 1 << 7,
    // The entry has alarms of its own (its alarms attribute is present; an empty text is "off").
    FIELD_ALARMS = 1 << 8,
    // The entry repeats: its rule attribute holds a text (EntryFormat.h, "Series").
    FIELD_REPEAT = 1 << 9,
    // An appointment of dates only (ICALENDAR:all_day set).
    FIELD_ALL_DAY = 1 << 10,
};

// The fields a scan reads only when its options ask for them (ScanOptions::readFields): most listings
// show neither, and each costs a read a file. EntryReader::Read of one file reads them all.
inline constexpr uint32 kFieldsReadOnRequest = FIELD_REPEAT | FIELD_ALL_DAY;

// One entry file as read from its attributes: plain data, copied freely between threads. A field whose
// attribute is missing or damaged (a number shorter than its width, a time of neither 4 nor 8 bytes, or
// stored as text) keeps 0 or empty and its bit stays clear in fieldsRead; another number longer than its
// width is cut, as the records read it.
// Texts are the stored bytes up to the first NUL, whatever the encoding: a text that is not valid UTF-8
// has its bit in fieldsNotUtf8 (TextFold::ValidUtf8 makes a showable copy). Times are seconds since the
// epoch, UTC, 0 meaning "not set"; turning them into local time is the caller's. Task rows use priority,
// status, deadline; appointment rows start and end; both the three texts.
struct EntryRow {
    BString path; // absolute
    entry_kind kind = ENTRY_TASK;
    uint32 priority = 0;
    uint16 status = 0;
    time_t deadline = 0;
    time_t start = 0;
    time_t end = 0;
    BString summary;
    BString description;
    BString category;
    // The alarms attribute's text (EntryFormat.h), while FIELD_ALARMS is set.
    BString alarms;
    // The series' rule (RRULE text), while FIELD_REPEAT is set.
    BString repeat;
    uint32 fieldsRead = 0;
    uint32 fieldsNotUtf8 = 0;

    bool Has(entry_field field) const { return (fieldsRead & field) != 0; }
    // A task is done at status 100 or more.
    bool IsDone() const { return status >= 100; }
};
