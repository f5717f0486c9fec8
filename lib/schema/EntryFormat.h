#pragma once

#include <support/TypeConstants.h>

#include <string>

// The format of an entry file, written here once: each task or appointment is an empty file whose data
// is in typed extended attributes (the storage kit adds "user." to each name below), whose MIME type says
// its kind, and which lives in its kind's folder under the entries folder. Stored files, scripts
// (getfattr) and other readers rely on every name and type here: add beside them, never change one.
namespace EntryFormat {

// The application, as the desktop and the session bus know it.
inline constexpr const char* kSignature = "application/x-vnd.wendlow";

// What the storage kit puts before each attribute name below to make the extended attribute's name.
inline constexpr const char* kAttributePrefix = "user.";

// The extended attribute's name of an attribute, for a reader that calls getxattr itself.
inline std::string XattrName(const char* name)
{
    return std::string(kAttributePrefix) + name;
}

// The MIME type attribute every entry carries: the type as plain text, without a type code or a NUL.
inline constexpr const char* kMimeTypeAttribute = "mime_type";

// Each kind's MIME type, the name of its folder in an entries folder (a path adds its own '/'), and its
// attributes with their types.
namespace TaskFormat {
inline constexpr const char* kMimeType = "text/task";
inline constexpr const char* kFolder = "Tasks";
inline constexpr const char* kDeadline = "TASK:deadline"; // B_TIME_TYPE, 4 or 8 bytes
inline constexpr const char* kPriority = "TASK:priority"; // B_INT32_TYPE
inline constexpr const char* kStatus = "TASK:status"; // B_INT16_TYPE, percent done
inline constexpr const char* kSummary = "TASK:summary"; // B_STRING_TYPE
inline constexpr const char* kDescription = "TASK:description"; // B_STRING_TYPE
inline constexpr const char* kCategory = "TASK:category"; // B_STRING_TYPE
inline constexpr const char* kAlarms = "TASK:alarms"; // B_STRING_TYPE, see "An entry's own alarms" below
// A repeating task (see "Series" below). Its deadline is the occurrence now due; kRepeatStart is the
// first deadline of the series (the rule's DTSTART), B_TIME_TYPE, 4 or 8 bytes.
inline constexpr const char* kRepeat = "TASK:repeat";
inline constexpr const char* kRepeatStart = "TASK:repeat_start";
inline constexpr const char* kRepeatAdded = "TASK:repeat_added";
inline constexpr const char* kRepeatCancelled = "TASK:repeat_cancelled";
inline constexpr const char* kRepeatChanged = "TASK:repeat_changed";
inline constexpr const char* kRepeatZone = "TASK:repeat_zone";
// The original deadlines of the occurrences marked done, a list of moments: the latest 32.
inline constexpr const char* kRepeatDone = "TASK:repeat_done";
// The occurrences after the deadline, a list of moments, as the expander last found them: what a save
// moves the deadline to when the task is marked done, in a program that does not expand rules.
inline constexpr const char* kRepeatUpcoming = "TASK:repeat_upcoming";
} // namespace TaskFormat

namespace AppointmentFormat {
inline constexpr const char* kMimeType = "text/appointment";
inline constexpr const char* kFolder = "Appointments";
inline constexpr const char* kStart = "APPOINTMENT:start"; // B_TIME_TYPE, 4 or 8 bytes
inline constexpr const char* kEnd = "APPOINTMENT:end"; // B_TIME_TYPE, 4 or 8 bytes
inline constexpr const char* kSummary = "APPOINTMENT:summary"; // B_STRING_TYPE
inline constexpr const char* kDescription = "APPOINTMENT:description"; // B_STRING_TYPE
inline constexpr const char* kCategory = "APPOINTMENT:category"; // B_STRING_TYPE
// A repeating appointment (see "Series" below); its start and end are the first occurrence's.
inline constexpr const char* kRepeat = "APPOINTMENT:repeat";
inline constexpr const char* kRepeatAdded = "APPOINTMENT:repeat_added";
inline constexpr const char* kRepeatCancelled = "APPOINTMENT:repeat_cancelled";
inline constexpr const char* kRepeatChanged = "APPOINTMENT:repeat_changed";
inline constexpr const char* kRepeatZone = "APPOINTMENT:repeat_zone";
inline constexpr const char* kAlarms = "APPOINTMENT:alarms"; // B_STRING_TYPE, see "An entry's own alarms" below
} // namespace AppointmentFormat

// An entry's own alarms ("TASK:alarms", "APPOINTMENT:alarms"): one text per entry, holding RFC 5545
// TRIGGER values separated by commas, as a VALARM writes them, so that a script reads them with getfattr
// and an import or export carries them over without a table of our own:
//     -PT15M,-P1D,PT0S      15 minutes and a day before the start (a task: its deadline), and at it
//     20270105T090000Z      at a fixed moment, in UTC (the only form iCalendar allows for one)
// One text rather than an attribute per alarm: an entry may have several, and a single attribute is
// written, compared and kept by a save as one value. Three states:
//     absent                no alarm of its own: the global lead time of the reminder service applies
//     "" (just the NUL)     explicitly off: no reminder at all
//     triggers              these alarms, in place of the global lead time
// A relative alarm of an entry without a start (a task without a deadline) never falls due. Readers skip
// a value that is not a trigger; a text of which none is counts as absent, so that no reminder is lost.

// Series. An entry that repeats carries the attributes below beside its own, all B_STRING_TYPE; one that
// does not repeat carries none of them. A reader that knows nothing of series sees the entry as the
// first occurrence (the appointment's start and end), or for a task the occurrence now due.
// - repeat: an RFC 5545 RRULE value without "RRULE:" ("FREQ=WEEKLY;BYDAY=MO;COUNT=10"). The rule is
//   expanded in the wall time of repeat_zone, from the appointment's start or the task's repeat_start,
//   so that a 09:00 meeting stays at 09:00 across a daylight-saving change. An UNTIL is a UTC moment
//   (…Z) or a date of that zone.
// - repeat_zone: the IANA name of the zone the series was made in ("Europe/Berlin"), as its TZID. Absent,
//   or a name the reader's zone database lacks: the reader's local zone (TZ), a floating series.
// - A list of moments (repeat_added = RDATE, repeat_cancelled = EXDATE, repeat_done, repeat_upcoming):
//   moments in UTC as "YYYYMMDDTHHMMSSZ" (any year 0001 to 9999), separated by ",", in time order. An
//   occurrence is named by its original start (a task's: its original deadline).
// - repeat_changed: the occurrences changed alone (RECURRENCE-ID overrides), one line each: the
//   original start as above, then TAB-separated FIELD=VALUE pairs, the fields those of `wendlow-cli set`
//   (start, end, deadline as moments as above; summary, description, category as text with "\\",
//   "\t" and "\n" escaped; status, priority as numbers). The changed ones are kept in the series' file,
//   not in files of their own: the file alone is the series, so a move or the trash takes all of it, a
//   reader that knows nothing of series sees no stray copies, and an export writes them as the
//   RECURRENCE-ID components of the one UID.

// What an entry keeps of the calendar item it was imported or synced as.
namespace CalendarFormat {
inline constexpr const char* kUid = "ICALENDAR:uid"; // B_STRING_TYPE
inline constexpr const char* kCategories = "ICALENDAR:categories"; // B_STRING_TYPE, the other categories
inline constexpr const char* kAllDay = "ICALENDAR:all_day"; // B_BOOL_TYPE, 1 byte
inline constexpr const char* kLocation = "ICALENDAR:location"; // B_STRING_TYPE
inline constexpr const char* kAttendees = "ICALENDAR:attendees"; // B_STRING_TYPE
} // namespace CalendarFormat

// What an entry keeps of its last sync.
namespace SyncFormat {
inline constexpr const char* kHref = "SYNC:href"; // B_STRING_TYPE
inline constexpr const char* kEtag = "SYNC:etag"; // B_STRING_TYPE
inline constexpr const char* kHash = "SYNC:hash"; // B_STRING_TYPE
inline constexpr const char* kSent = "SYNC:sent"; // B_STRING_TYPE
inline constexpr const char* kUnlisted = "SYNC:unlisted"; // B_STRING_TYPE
inline constexpr const char* kTaken = "SYNC:taken"; // B_STRING_TYPE
} // namespace SyncFormat

} // namespace EntryFormat
