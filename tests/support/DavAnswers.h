#pragma once

#include <string>

// Bytes for a CannedServer to answer with, as an HTTP server or a CalDAV one would send them. Multistatus
// bodies name DAV: as d and CalDAV as c; the caller's own fragments use the same prefixes.

// An HTTP/1.1 answer that closes its connection: the status ("207 Multi-Status"), more header lines (each
// ending in CRLF), then the body with its Content-Length.
std::string HttpAnswer(const std::string& status, const std::string& headers = "", const std::string& body = "");

// The same with Content-Type: application/xml.
std::string XmlAnswer(const std::string& status, const std::string& body, const std::string& headers = "");

// 207 Multi-Status around the responses, with a sync-token after them unless token is empty.
std::string MultistatusAnswer(const std::string& responses, const std::string& token = "");

// A response for href around what is inside (propstats, a status).
std::string DavResponse(const std::string& href, const std::string& inside);

// A response for href with its ETag and any more properties, all found.
std::string DavItem(const std::string& href, const std::string& etag, const std::string& moreProperties = "");

// The calendar-data property of the text, escaped.
std::string DavCalendarData(const std::string& text);

// A propstat of the properties with the status ("200 OK", "404 Not Found").
std::string DavPropstat(const std::string& properties, const std::string& status = "200 OK");

// A response for href with a status and no properties ("404 Not Found" for an item that is gone).
std::string DavStatus(const std::string& href, const std::string& status = "404 Not Found");

// Text as XML character data: &, < and > escaped.
std::string XmlEscaped(const std::string& text);
