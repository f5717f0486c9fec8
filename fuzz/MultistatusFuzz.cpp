// Reads arbitrary bytes as a server's multistatus answer. Whatever is accepted must name only hrefs on
// the request's server, as paths; whatever is refused must leave nothing behind.
#include "caldav/Multistatus.h"

#include <net/Url.h>
#include <net/XmlReader.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    XmlElement root;
    std::string error;
    if (XmlReader::Parse(body, &root, &error) != B_OK && (!root.Name().empty() || error.empty()))
        abort();

    Multistatus status;
    const CalDavResult result = status.Parse(body, "http://127.0.0.1:5232/alice/tasks/");
    if (!result.Ok()) {
        if (!status.Responses().empty() || result.message.empty())
            abort();
        return 0;
    }
    for (const Multistatus::Response& response : status.Responses()) {
        if (response.href.empty() || response.href[0] != '/')
            abort();
        if (Url::Resolve("http://127.0.0.1:5232/", response.href).rfind("http://127.0.0.1:5232/", 0) != 0)
            abort();
        response.PropertyText("DAV:", "getetag");
        response.Property("urn:ietf:params:xml:ns:caldav", "calendar-data");
    }
    return 0;
}
