/*
 * Compares the request bodies of the CalDAV client, byte for byte, with documents written out in
 * full here. Each Case carries a name, the body a DavRequestBody function built and the text it
 * must equal; the table is filled once, when kCases is initialised, and the one parameterised test
 * runs over it. Attribute order, namespace prefixes and the closing newline therefore count as
 * much as the elements do.
 */
#include "caldav/DavRequestBody.h"

#include "caldav/DavNames_p.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Starts with a space so that it can follow an element name directly: "<c:mkcalendar" +
// kDavAndCalDav gives a complete opening tag once ">" is added.
const std::string kDavAndCalDav = " xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:caldav\"";
// Used where a cs: property is asked for. The sync-collection case without data shows the other
// end: it declares the d prefix alone, since no c: element occurs in it.
const std::string kAll = kDavAndCalDav + " xmlns:cs=\"http://calendarserver.org/ns/\"";

struct Case {
    const char* name;
    std::string body;
    std::string expected;
};

// GoogleTest finds this overload by the argument's type and uses it to show a parameter; without
// it a failure would dump the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// The bytes servers have been sent all along: a change here is a change on the wire.
const Case kCases[] = {
    { "propfind",
        DavRequestBody::Propfind(
            { { kDav, "resourcetype" }, { kCalendarServer, "getctag" }, { kCalDav, "calendar-home-set" } }),
        kHead + "<d:propfind" + kAll
            + "><d:prop><d:resourcetype/><cs:getctag/><c:calendar-home-set/></d:prop></d:propfind>\n" },
    { "propfind of nothing", DavRequestBody::Propfind({}), kHead + "<d:propfind" + kAll + "><d:prop/></d:propfind>\n" },
    { "mkcalendar", DavRequestBody::MakeCalendar("Tasks & <b>more</b>", true, true),
        kHead + "<c:mkcalendar" + kDavAndCalDav
            + "><d:set><d:prop><d:displayname>Tasks &amp; &lt;b&gt;more&lt;/b&gt;</d:displayname>"
              "<c:supported-calendar-component-set><c:comp name=\"VTODO\"/><c:comp name=\"VEVENT\"/>"
              "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>\n" },
    { "mkcalendar of events", DavRequestBody::MakeCalendar("", false, true),
        kHead + "<c:mkcalendar" + kDavAndCalDav
            + "><d:set><d:prop><d:displayname/><c:supported-calendar-component-set><c:comp name=\"VEVENT\"/>"
              "</c:supported-calendar-component-set></d:prop></d:set></c:mkcalendar>\n" },
    { "calendar-query", DavRequestBody::CalendarQuery(),
        kHead + "<c:calendar-query" + kDavAndCalDav
            + "><d:prop><d:getetag/><c:calendar-data/></d:prop><c:filter><c:comp-filter name=\"VCALENDAR\"/>"
              "</c:filter></c:calendar-query>\n" },
    { "sync-collection", DavRequestBody::SyncCollection("http://h/t?a=1&b=2", false),
        kHead
            + "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>http://h/t?a=1&amp;b=2</d:sync-token>"
              "<d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop></d:sync-collection>\n" },
    { "sync-collection from the start with data", DavRequestBody::SyncCollection("", true),
        kHead + "<d:sync-collection" + kDavAndCalDav
            + "><d:sync-token/><d:sync-level>1</d:sync-level><d:prop><d:getetag/><c:calendar-data/></d:prop>"
              "</d:sync-collection>\n" },
    { "calendar-multiget", DavRequestBody::CalendarMultiget({ "/c/a.ics", "/c/b&<c>.ics" }),
        kHead + "<c:calendar-multiget" + kDavAndCalDav
            + "><d:prop><d:getetag/><c:calendar-data/></d:prop><d:href>/c/a.ics</d:href>"
              "<d:href>/c/b&amp;&lt;c&gt;.ics</d:href></c:calendar-multiget>\n" },
};

class DavRequestBodyCase : public testing::TestWithParam<Case> { };

TEST_P(DavRequestBodyCase, IsTheDocumentServersGet)
{
    EXPECT_EQ(GetParam().body, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Bodies, DavRequestBodyCase, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    // GoogleTest accepts letters, digits and underscores in a parameter name, so "propfind of
    // nothing" becomes propfind_of_nothing. Names must stay distinct after this step too. The cast
    // keeps a negative char out of isalnum, where it would be undefined.
    for (char c : std::string(info.param.name))
        name += isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

} // namespace
