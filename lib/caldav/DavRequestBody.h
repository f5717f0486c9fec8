#pragma once

#include <string>
#include <utility>
#include <vector>

// The XML bodies of the WebDAV and CalDAV requests the client sends (RFC 4918, RFC 4791, RFC 6578),
// each a whole UTF-8 document with its declaration, names under the prefixes d (DAV:), c (CalDAV) and
// cs (CalendarServer) and text escaped. Each call gives a new body; nothing is kept between calls.
class DavRequestBody {
public:
    // A property named by its namespace and local name (the names of DavNames_p.h).
    using Property = std::pair<const char*, const char*>;

    // PROPFIND asking for these properties, in this order.
    static std::string Propfind(const std::vector<Property>& properties);
    // MKCALENDAR with a display name and the components the calendar takes (VTODO, VEVENT).
    static std::string MakeCalendar(const std::string& displayName, bool tasks, bool events);
    // A calendar-query REPORT matching every item of a collection, asking for its ETag and data.
    static std::string CalendarQuery();
    // A sync-collection REPORT for the changes since token ("" for all), with or without each item's data.
    static std::string SyncCollection(const std::string& token, bool withData);
    // A calendar-multiget REPORT for the ETag and data of these item paths.
    static std::string CalendarMultiget(const std::vector<std::string>& paths);
};
