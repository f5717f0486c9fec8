/*
 * Tests NotificationClient's text functions with tables, and its D-Bus side against a private bus
 * on which a test server comes and goes. The tests drive the client from their own thread: Pump()
 * waits on its descriptor and calls Dispatch(), and the listener Heard records what arrives until
 * the expected event is there. The bus address is passed in the environment, so it has to be set
 * before Connect().
 */
#include "ServiceFixture.h"

#include <notification/NotificationClient.h>

#include <poll.h>

namespace {

using namespace std::chrono_literals;

// Keeps the events in the order they came, so that a test can compare the whole list and notice
// one that came twice.
struct Heard : NotificationListener {
    void NotificationServerChanged(bool present) override { changes.push_back(present); }
    void NotificationActionInvoked(uint32 id, const BString& action) override
    {
        actions.push_back(std::to_string(id) + " " + action.Std());
    }
    void NotificationClosed(uint32 id, uint32) override { closed.push_back(id); }

    std::vector<bool> changes;
    std::vector<std::string> actions;
    std::vector<uint32> closed;
};

// Serves the client's bus until the condition holds or the time is up.
template <typename Condition> bool Pump(NotificationClient& client, Condition done, std::chrono::milliseconds timeout)
{
    // The steady clock does not jump when the system time is set, so the limit holds.
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // Checked after the condition: one that is already true succeeds without touching the bus,
        // even with no time left.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        struct pollfd fd = { client.FileDescriptor(), client.PollEvents(), 0 };
        // Waits at most 50 ms at a time, so the time limit is noticed on a silent bus too.
        // Dispatch runs whether or not something arrived.
        poll(&fd, 1, 50);
        if (client.Dispatch() != B_OK)
            return false;
    }
    return true;
}

class NotificationClientTest : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        // A skip in the base SetUp returns from that function alone, so it must be looked for here
        // before the bus is used.
        if (IsSkipped())
            return;
        // sd-bus reads the address when it connects.
        setenv("DBUS_SESSION_BUS_ADDRESS", fBus.Address().c_str(), 1);
    }
};

} // namespace

TEST(NotificationTextTest, MarkupIsEscapedAndTextMadeValidUtf8)
{
    // The input is plain text, not markup, so "&amp;" is escaped once more and is shown as it was
    // typed. Quotes stay as they are.
    struct Case {
        const char* text;
        const char* escaped;
    } markup[] = {
        { "plain", "plain" },
        { "<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;" },
        { "Tom & Jerry", "Tom &amp; Jerry" },
        { "&amp;", "&amp;amp;" },
        { "<a href=\"x\">'", "&lt;a href=\"x\"&gt;'" },
    };
    for (const Case& c : markup)
        EXPECT_EQ(NotificationClient::EscapeMarkup(BString(c.text)).Std(), c.escaped) << c.text;

    // A byte that belongs to no valid character becomes one U+FFFD, so the two bytes of the
    // overlong form give two. Both fields are std::string with lengths given where needed, since a
    // NUL would end a C string early.
    struct Bytes {
        std::string text;
        std::string valid;
    } utf8[] = {
        { "caf\xc3\xa9", "caf\xc3\xa9" },
        { "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac" },
        { "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80" },
        { "a\xffz", "a\xef\xbf\xbdz" },
        { "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd" }, // overlong '/'
        { "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" }, // a surrogate
        { "\xe6\x97", "\xef\xbf\xbd\xef\xbf\xbd" }, // cut short
        { std::string("a\0b", 3), "ab" },
        // Taking the NUL out must not join the bytes around it into a character.
        { std::string("\xc3\0\xa9", 3), "\xef\xbf\xbd\xef\xbf\xbd" },
    };
    for (const Bytes& c : utf8)
        EXPECT_EQ(NotificationClient::ValidUtf8(c.text), c.valid);
}

TEST_F(NotificationClientTest, TheServerIsFollowedAsItComesAndGoes)
{
    Heard heard;
    NotificationClient client(&heard);
    ASSERT_EQ(client.Connect(), B_OK) << client.LastError();
    // The private bus may know a server it could start (dunst, notification-daemon): with no display
    // it cannot, and then the client says there is none until one comes.
    EXPECT_FALSE(client.ServerRunning());
    NotificationRequest request;
    request.summary = "s";
    // Without a server Notify fails with a status of its own. The id pointer may be null when the
    // caller does not want the id.
    EXPECT_EQ(client.Notify(request, nullptr), B_NAME_NOT_FOUND);
    EXPECT_FALSE(client.ServerAvailable());

    auto server = StartServer({ "--no-markup" });
    ASSERT_TRUE(Pump(
        client, [&] { return !heard.changes.empty(); }, 10s));
    EXPECT_EQ(heard.changes, std::vector<bool> { true });
    EXPECT_TRUE(client.ServerRunning());
    EXPECT_TRUE(client.Supports("actions"));
    EXPECT_FALSE(client.Supports("body-markup"));

    request.summary = "Title";
    // 0xff occurs nowhere in UTF-8, so the server must receive U+FFFD in its place.
    request.body = "Body\xff";
    request.actions = { { "open", "Open" } };
    uint32 id = 0;
    ASSERT_EQ(client.Notify(request, &id), B_OK) << client.LastError();
    std::optional<Notification> shown = NextNotification(*server);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, id);
    EXPECT_EQ(shown->body, "Body\xef\xbf\xbd");
    EXPECT_EQ(shown->actions, "open,Open");
    // The request sets no timeout; -1 leaves it to the server when the notification expires.
    EXPECT_EQ(shown->timeout, -1);

    ASSERT_EQ(InvokeAction(id, "open").status, 0);
    ASSERT_TRUE(Pump(
        client, [&] { return !heard.actions.empty(); }, 10s));
    EXPECT_EQ(heard.actions, std::vector<std::string> { std::to_string(id) + " open" });
    // B_OK says that the request was made. That the notification is gone comes later as a signal,
    // which Pump has to fetch.
    ASSERT_EQ(client.Close(id), B_OK);
    ASSERT_TRUE(Pump(
        client, [&] { return !heard.closed.empty(); }, 10s));
    EXPECT_EQ(heard.closed, std::vector<uint32> { id });

    server->Stop();
    // Waits for the second change, since the list already holds the one from the server's arrival.
    ASSERT_TRUE(Pump(
        client, [&] { return heard.changes.size() == 2; }, 10s));
    EXPECT_EQ(heard.changes, (std::vector<bool> { true, false }));
    EXPECT_FALSE(client.ServerRunning());
    // What the server could do is forgotten along with it.
    EXPECT_FALSE(client.Supports("actions"));
}

TEST_F(NotificationClientTest, WithoutASessionBusConnectSaysWhy)
{
    // Replaces the address that SetUp gave. It stays in the environment, but SetUp sets it again
    // for the next test of this fixture.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/wendlow-no-bus", 1);
    NotificationClient client(nullptr);
    EXPECT_NE(client.Connect(), B_OK);
    EXPECT_NE(client.LastError().find("session bus"), std::string::npos) << client.LastError();
}
