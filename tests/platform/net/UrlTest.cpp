#include <net/Url.h>

#include <gtest/gtest.h>

TEST(Url, PathsOfOneResourceCompareEqual)
{
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        { "/alice/tasks/", "/alice/tasks/" },
        { "http://127.0.0.1:5232/alice/tasks/a.ics", "/alice/tasks/a.ics" },
        { "/alice/t%7easks/%41.ics", "/alice/t~asks/A.ics" },
        { "/a/%c3%a9.ics", "/a/%C3%A9.ics" },
        { "/a/b%2Fc.ics", "/a/b%2Fc.ics" },
        { "/a/b c.ics", "/a/b%20c.ics" },
        { "https://example.org", "/" },
        { "http://127.0.0.1:5232//evil.example/x.ics", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Url::Path(c.text), c.path) << c.text;
}

TEST(Url, ResolvesAgainstABase)
{
    EXPECT_EQ(Url::Resolve("http://127.0.0.1:5232/alice/", "/bob/x.ics"), "http://127.0.0.1:5232/bob/x.ics");
    EXPECT_EQ(Url::Resolve("http://127.0.0.1:5232/alice/", "tasks/"), "http://127.0.0.1:5232/alice/tasks/");
    EXPECT_EQ(Url::Resolve("http://127.0.0.1:5232/alice/", "https://other.example/x"), "https://other.example/x");
    EXPECT_EQ(Url::Resolve("not a url", "/x"), "");
    EXPECT_EQ(Url::Resolve("http://127.0.0.1/", "ftp://host/x"), "");
}

TEST(Url, OriginsLoopbackAndCredentials)
{
    EXPECT_TRUE(Url::SameOrigin("https://Example.org/a", "https://example.org:443/b"));
    EXPECT_FALSE(Url::SameOrigin("https://example.org/a", "http://example.org/a"));
    EXPECT_FALSE(Url::SameOrigin("http://127.0.0.1:1/a", "http://127.0.0.1:2/a"));
    EXPECT_FALSE(Url::SameOrigin("http://example.org/", "http://example.org.evil.example/"));

    for (const char* url : { "http://127.0.0.1:5232/", "http://127.1.2.3/", "http://[::1]:80/", "http://localhost/" })
        EXPECT_TRUE(Url::IsLoopback(url)) << url;
    for (const char* url : { "http://10.0.0.1/", "http://example.org/", "http://localhost.example.org/",
             "http://127.0.0.1.example.org/", "http://[::2]/" })
        EXPECT_FALSE(Url::IsLoopback(url)) << url;

    EXPECT_TRUE(Url::HasCredentials("https://alice:secret@example.org/"));
    EXPECT_FALSE(Url::HasCredentials("https://example.org/"));
    EXPECT_EQ(Url::Display("https://alice:secret@example.org/dav/?token=1#x"), "https://example.org/dav/");
}

TEST(Url, SegmentsAreEncodedAndDecoded)
{
    EXPECT_EQ(Url::EncodeSegment("a b/c?d#e%"), "a%20b%2Fc%3Fd%23e%25");
    EXPECT_EQ(Url::EncodeSegment("1234-abcd@example.org"), "1234-abcd%40example.org");
    EXPECT_EQ(Url::LastSegment("/alice/tasks/a%20b.ics"), "a b.ics");
    EXPECT_EQ(Url::LastSegment("/alice/tasks/"), "");
}
