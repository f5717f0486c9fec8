#pragma once

#include "caldav/CalDavResult.h"

#include <net/XmlElement.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A WebDAV 207 Multi-Status body (RFC 4918), read: one Response per DAV:response with its href
// (as Url::Path gives it; one on another server than the request's is left out, so that nothing
// is ever sent there), its own status when it has one, and its properties by the status of their
// propstat. The properties point into the document, which the object keeps: it is not copied.
class Multistatus {
public:
    // More items than this in one answer is taken for a hostile one (a sync from nothing of a large
    // collection stays well within it).
    static constexpr size_t kMaxResponses = 200'000;

    struct PropStat {
        int status = 0;
        const XmlElement* prop = nullptr;
    };

    struct Response {
        std::string href;
        // The status of a response that has no propstat (a removed item in a sync answer); 0 otherwise.
        int status = 0;
        std::vector<PropStat> propStats;

        // A property that the server gave with status 200, or null.
        const XmlElement* Property(std::string_view namespaceUri, std::string_view name) const;
        // Its trimmed text; empty when absent.
        std::string PropertyText(std::string_view namespaceUri, std::string_view name) const;
    };

    Multistatus() = default;
    Multistatus(const Multistatus&) = delete;
    Multistatus& operator=(const Multistatus&) = delete;

    // Reads body, the answer to a request to requestUrl; kMalformed when it is not XML or not a
    // DAV:multistatus; nothing of a refused body is kept.
    CalDavResult Parse(const std::string& body, const std::string& requestUrl);

    const std::vector<Response>& Responses() const { return fResponses; }
    // The DAV:sync-token at the top level (a sync-collection answer); empty when absent.
    const std::string& SyncToken() const { return fSyncToken; }

    // The number of a status line ("HTTP/1.1 404 Not Found" gives 404); 0 when it is none.
    static int StatusCode(const std::string& line);

private:
    XmlElement fRoot;
    std::vector<Response> fResponses;
    std::string fSyncToken;
};
