/*
 * Feeds WebDAV multistatus answers to Multistatus::Parse and checks what can be read back: the
 * sync token, and one entry per href with its path, status and properties. Parse takes the body
 * and the URL of the request, and reports through a CalDavResult whether the answer was accepted.
 * The refusals matter as much as the reading: a document that breaks a rule must yield kMalformed
 * and leave neither responses nor token behind, even in an object that held an earlier answer.
 */
#include "caldav/Multistatus.h"

#include <gtest/gtest.h>

TEST(Multistatus, ReadsResponsesPropertiesByStatusAndTheSyncToken)
{
    // Mixes the default namespace with a prefixed one, so a property has to be found by its
    // namespace URI and local name rather than by how the document spells it.
    const std::string body = R"(<?xml version="1.0"?>
<multistatus xmlns="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav">
  <sync-token>tok-2</sync-token>
  <response><href>/c/a%20b.ics</href>
    <propstat><prop><getetag>"1"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat>
    <propstat><prop><C:calendar-data/></prop><status>HTTP/1.1 404 Not Found</status></propstat>
  </response>
  <response><href>http://127.0.0.1:5232/c/gone.ics</href><status>HTTP/1.1 404 Not Found</status></response>
  <response><href>/c/x.ics</href><href>/c/y.ics</href><status>HTTP/1.1 424 Failed Dependency</status></response>
</multistatus>)";
    Multistatus status;
    ASSERT_TRUE(status.Parse(body, "http://127.0.0.1:5232/c/").Ok());
    EXPECT_EQ(status.SyncToken(), "tok-2");
    // Three response elements give four entries, because the last one names two hrefs and each
    // becomes an entry of its own with the shared status. ASSERT stops the test here, before the
    // indexing below could run past the end.
    ASSERT_EQ(status.Responses().size(), 4u);
    const Multistatus::Response& first = status.Responses()[0];
    // The percent escape stays as sent; the path is not decoded to "a b".
    EXPECT_EQ(first.href, "/c/a%20b.ics");
    EXPECT_EQ(first.PropertyText("DAV:", "getetag"), "\"1\"");
    EXPECT_EQ(first.Property("urn:ietf:params:xml:ns:caldav", "calendar-data"), nullptr) << "only 2xx properties count";
    // An absolute URL is reduced to its path, so it compares equal to hrefs sent as plain paths.
    EXPECT_EQ(status.Responses()[1].href, "/c/gone.ics");
    EXPECT_EQ(status.Responses()[1].status, 404);
    EXPECT_EQ(status.Responses()[2].href, "/c/x.ics");
    EXPECT_EQ(status.Responses()[3].href, "/c/y.ics");
    EXPECT_EQ(status.Responses()[3].status, 424);
}

TEST(Multistatus, StatusLines)
{
    EXPECT_EQ(Multistatus::StatusCode("HTTP/1.1 200 OK"), 200);
    EXPECT_EQ(Multistatus::StatusCode("HTTP/1.1 507 Insufficient Storage"), 507);
    // Zero means that no status could be read: no number, no HTTP version in front, too many
    // digits, or an empty line.
    EXPECT_EQ(Multistatus::StatusCode("HTTP/1.1 abc"), 0);
    EXPECT_EQ(Multistatus::StatusCode("200 OK"), 0);
    EXPECT_EQ(Multistatus::StatusCode("HTTP/1.1 99999"), 0);
    EXPECT_EQ(Multistatus::StatusCode(""), 0);
}

TEST(Multistatus, NothingOfARefusedAnswerIsKept)
{
    Multistatus status;
    ASSERT_TRUE(status
                    .Parse("<multistatus xmlns=\"DAV:\"><sync-token>t</sync-token><response><href>/c/a.ics</href>"
                           "</response></multistatus>",
                        "http://127.0.0.1/c/")
                    .Ok());
    // Proves that there is something to lose, so that the empty list further down cannot pass
    // merely because nothing was ever read.
    ASSERT_EQ(status.Responses().size(), 1u);
    // A first response with an href, a second without one.
    const CalDavResult result = status.Parse("<multistatus xmlns=\"DAV:\"><sync-token>t</sync-token><response><href>"
                                             "/c/a.ics</href></response><response/></multistatus>",
        "http://127.0.0.1/c/");
    EXPECT_EQ(result.kind, CalDavResult::Kind::kMalformed);
    EXPECT_TRUE(status.Responses().empty());
    EXPECT_TRUE(status.SyncToken().empty());
    // Well-formed XML with another root element, such as an HTML page, is refused in the same way.
    EXPECT_EQ(status.Parse("<html/>", "http://127.0.0.1/c/").kind, CalDavResult::Kind::kMalformed);
    EXPECT_TRUE(status.Responses().empty());
}

// Several hrefs share a status, never properties: a hostile answer would have one calendar-data copied for each.
TEST(Multistatus, PropertiesForSeveralHrefsAtOnceAreRefused)
{
    std::string hrefs;
    for (int i = 0; i < 3; i++)
        hrefs += "<href>/c/" + std::to_string(i) + ".ics</href>";
    Multistatus status;
    const CalDavResult result = status.Parse("<multistatus xmlns=\"DAV:\"><response>" + hrefs
            + "<propstat><prop><getetag>\"1\"</getetag></prop><status>HTTP/1.1 200 OK</status></propstat>"
              "</response></multistatus>",
        "http://127.0.0.1/c/");
    EXPECT_EQ(result.kind, CalDavResult::Kind::kMalformed);
    // The message has to give the number of hrefs, here the 3 made by the loop.
    EXPECT_NE(result.message.find("properties for 3 hrefs at once"), std::string::npos) << result.message;
    EXPECT_TRUE(status.Responses().empty());
}

// More items than the bound in one answer is taken for a hostile one, even in the lawful form of hrefs that
// share one status.
TEST(Multistatus, MoreItemsThanTheBoundAreRefused)
{
    // Tries both sides of the limit: exactly kMaxResponses hrefs are accepted, one more is
    // refused.
    for (const size_t count : { Multistatus::kMaxResponses, Multistatus::kMaxResponses + 1 }) {
        std::string body = "<multistatus xmlns=\"DAV:\"><response>";
        // An href with a six-digit number takes 6 + 3 + 6 + 7 = 22 bytes, and the text around the
        // hrefs takes 100, so the string does not grow again while it is filled.
        body.reserve(count * 24 + 100);
        for (size_t i = 0; i < count; i++)
            body += "<href>/c/" + std::to_string(i) + "</href>";
        body += "<status>HTTP/1.1 404 Not Found</status></response></multistatus>";
        Multistatus status;
        const CalDavResult result = status.Parse(body, "http://127.0.0.1/c/");
        const bool fits = count <= Multistatus::kMaxResponses;
        EXPECT_EQ(result.Ok(), fits) << count << ": " << result.message;
        // A refusal leaves no entries at all, not the first kMaxResponses of them.
        EXPECT_EQ(status.Responses().size(), fits ? count : 0u) << count;
        if (!fits) {
            EXPECT_NE(result.message.find("more than 200000 items"), std::string::npos) << result.message;
        }
    }
}
