#pragma once

// The XML namespaces of WebDAV, CalDAV and the CalendarServer extensions.
inline constexpr const char* kDav = "DAV:";
inline constexpr const char* kCalDav = "urn:ietf:params:xml:ns:caldav";
inline constexpr const char* kCalendarServer = "http://calendarserver.org/ns/";
