/*
 * Checks CalDavClient in two settings. The CalDavServerTest cases run it against a real Radicale
 * server, where a separate peer program reads and changes the same calendars, so that the client's
 * view is compared with an independent one. The plain CalDavClient cases use CannedServer, which
 * hands out prepared answers in order, to produce broken, partial or hostile replies and to
 * inspect the requests sent. ETags and sync tokens link the calls: a Put returns the ETag that the
 * next Put or Delete must present, and a sync returns the token from which the next one continues.
 */
#include "tests/support/CannedServer.h"
#include "tests/support/DavAnswers.h"
#include "tests/support/Files.h"
#include "tests/support/RadicaleServer.h"
#include "tests/support/TempFolder.h"

#include "caldav/CalDavClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

using Kind = CalDavResult::Kind;
using namespace std::chrono_literals;

namespace {

// The DTSTAMP is fixed, so equal arguments give equal bytes. The uid and summary go in as they
// are; text that needs iCalendar escaping has to be escaped by the caller.
std::string Todo(const std::string& uid, const std::string& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow tests//EN\r\nBEGIN:VTODO\r\nUID:" + uid
        + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + summary + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

std::string Event(const std::string& uid, const std::string& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow tests//EN\r\nBEGIN:VEVENT\r\nUID:" + uid
        + "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:20260102T100000Z\r\nDTEND:20260102T110000Z\r\nSUMMARY:" + summary
        + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Puts the kind, HTTP status and message in one line, so that a failed check says what the client
// met.
std::string Describe(const CalDavResult& result)
{
    return std::string(CalDavResult::KindName(result.kind)) + " " + std::to_string(result.httpStatus) + ": "
        + result.message;
}

// A Radicale with alice's calendars "tasks" (VTODO) and "events" (VEVENT), made by the peer.
class CalDavServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string problem;
        // Without a usable Radicale the tests are skipped with the reason, not failed; the skip in
        // SetUp also keeps the test body from running.
        if (!RadicaleServer::Available(&problem))
            GTEST_SKIP() << problem;
        ASSERT_TRUE(fServer.Start()) << fServer.Problem();
        // Made by the peer and not by the client under test, so discovery has to find calendars it
        // did not create.
        fServer.PeerOutput({ "mkcalendar", "tasks", "VTODO", "Things to do" });
        fServer.PeerOutput({ "mkcalendar", "events", "VEVENT", "Meetings" });
    }

    // The first user's credentials with a chosen starting URL. Ten seconds is enough for ordinary
    // calls; tests that wait on a frozen server or list thousands of items set their own timeout.
    CalDavClient::Options Account(const std::string& url)
    {
        CalDavClient::Options options;
        options.url = url;
        options.user = fServer.FirstUser().name;
        options.password = fServer.FirstUser().password;
        options.timeoutMs = 10'000;
        return options;
    }

    TempFolder fFolder;
    RadicaleServer fServer;
};

} // namespace

TEST_F(CalDavServerTest, DiscoversTheCalendarsFromTheServerRootAPrincipalOrACalendar)
{
    // Both starting points must lead to the same two calendars. "events" comes first although
    // "tasks" was made first, so the checks by index rely on an order by href.
    for (const std::string& url : { fServer.Url("/"), fServer.Url("/alice/") }) {
        CalDavClient client(Account(url));
        std::vector<CalendarCollection> calendars;
        CalDavResult result = client.Discover(&calendars);
        ASSERT_TRUE(result.Ok()) << url << ": " << Describe(result);
        ASSERT_EQ(calendars.size(), 2u) << url;
        EXPECT_EQ(calendars[0].href, "/alice/events/");
        EXPECT_EQ(calendars[0].displayName, "Meetings");
        EXPECT_TRUE(calendars[0].events);
        EXPECT_FALSE(calendars[0].tasks);
        EXPECT_EQ(calendars[1].href, "/alice/tasks/");
        EXPECT_EQ(calendars[1].displayName, "Things to do");
        EXPECT_TRUE(calendars[1].tasks);
        EXPECT_FALSE(calendars[1].events);
        EXPECT_FALSE(calendars[1].syncToken.empty());
    }

    // A URL that is itself a calendar gives only that one and not its siblings.
    CalDavClient client(Account(fServer.CollectionUrl("tasks")));
    std::vector<CalendarCollection> calendars;
    ASSERT_TRUE(client.Discover(&calendars).Ok());
    ASSERT_EQ(calendars.size(), 1u);
    EXPECT_EQ(calendars[0].href, "/alice/tasks/");

    // Without the tokens: the same calendars and kinds, nothing that needs a pass over their items.
    for (const std::string& url : { fServer.Url("/"), fServer.CollectionUrl("tasks") }) {
        CalDavClient quick(Account(url));
        ASSERT_TRUE(quick.Discover(&calendars, false).Ok()) << url;
        ASSERT_FALSE(calendars.empty()) << url;
        // back() is the tasks calendar in both rounds: the last of two from the root, the only one
        // from its own URL.
        EXPECT_EQ(calendars.back().href, "/alice/tasks/");
        EXPECT_TRUE(calendars.back().tasks);
        EXPECT_EQ(calendars.back().displayName, "Things to do");
        EXPECT_TRUE(calendars.back().syncToken.empty());
        EXPECT_TRUE(calendars.back().ctag.empty());
    }
}

TEST_F(CalDavServerTest, AWrongPasswordIsUnauthorized)
{
    CalDavClient::Options options = Account(fServer.Url("/"));
    options.password = "wrong";
    CalDavClient client(options);
    std::vector<CalendarCollection> calendars;
    CalDavResult result = client.Discover(&calendars);
    EXPECT_EQ(result.kind, Kind::kUnauthorized) << Describe(result);
    EXPECT_EQ(result.httpStatus, 401);
    EXPECT_EQ(result.message.find("wrong"), std::string::npos) << "a password never shows in a message";
    std::vector<ResourceState> items;
    // Every kind of call must report the refusal in the same way, reads and writes alike, not just
    // discovery.
    EXPECT_EQ(client.List("/alice/tasks/", &items).kind, Kind::kUnauthorized);
    std::string etag;
    EXPECT_EQ(client.Put({ "/alice/tasks/x.ics", Todo("x", "X"), "" }, &etag).kind, Kind::kUnauthorized);
}

TEST_F(CalDavServerTest, CreatesUpdatesAndDeletesWithPreconditions)
{
    CalDavClient client(Account(fServer.Url("/")));
    // The @ of the UID becomes %40 and ".ics" is appended, so any UID gives a single valid path
    // segment.
    const std::string href = CalDavClient::ItemHref("/alice/tasks/", "task-1@wendlow");
    EXPECT_EQ(href, "/alice/tasks/task-1%40wendlow.ics");

    std::string etag;
    // The third field is the ETag that the write depends on. Empty means "create, only if nothing
    // is there"; otherwise the write goes through only while the server's item still has that
    // ETag.
    CalDavResult result = client.Put({ href, Todo("task-1@wendlow", "First"), "" }, &etag);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    ASSERT_FALSE(etag.empty());
    // The peer prints UID and summary with a tab between them, which ties the summary to this very
    // item.
    EXPECT_NE(fServer.PeerOutput({ "dump", "tasks" }).find("task-1@wendlow\tFirst"), std::string::npos)
        << "the peer reads it";

    // Creating again where the item exists: the server's copy is kept.
    std::string again;
    result = client.Put({ href, Todo("task-1@wendlow", "Clobber"), "" }, &again);
    EXPECT_EQ(result.kind, Kind::kPreconditionFailed) << Describe(result);

    std::string changed;
    result = client.Put({ href, Todo("task-1@wendlow", "Second"), etag }, &changed);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    // A new ETag after the change is what makes the old one useless; were it the same, the stale
    // writes below would pass.
    EXPECT_NE(changed, etag);
    CalendarResource got;
    ASSERT_TRUE(client.Get(href, &got).Ok());
    EXPECT_NE(got.data.find("SUMMARY:Second"), std::string::npos) << got.data;
    // The ETag from Put and the one from Get must agree, or a caller that stored the first would
    // later take its own write for a change by someone else.
    EXPECT_EQ(got.etag, changed);

    // With the first ETag, stale now, neither a change nor a deletion goes through.
    result = client.Put({ href, Todo("task-1@wendlow", "Stale"), etag }, &again);
    EXPECT_EQ(result.kind, Kind::kPreconditionFailed) << Describe(result);
    EXPECT_EQ(result.httpStatus, 412);
    // Deletion is bound to the ETag as well: a copy changed in the meantime must survive, as the
    // dump then confirms.
    result = client.Delete(href, etag);
    EXPECT_EQ(result.kind, Kind::kPreconditionFailed) << Describe(result);
    EXPECT_NE(fServer.PeerOutput({ "dump", "tasks" }).find("task-1@wendlow\tSecond"), std::string::npos);

    ASSERT_TRUE(client.Delete(href, changed).Ok());
    EXPECT_EQ(fServer.PeerOutput({ "dump", "tasks" }), "");
    // With the item gone, the same ETag gives "not found" and not "precondition failed", so a
    // caller can tell that the deletion is already done.
    EXPECT_EQ(client.Delete(href, changed).kind, Kind::kNotFound);
    EXPECT_EQ(client.Get(href, &got).kind, Kind::kNotFound);
}

TEST_F(CalDavServerTest, PutAllWritesEachItemOnceAndSaysWhichFailed)
{
    CalDavClient client(Account(fServer.Url("/")));
    std::vector<CalDavClient::Upload> uploads;
    // The odd items have a space and non-ASCII letters in their UID, so half of the hrefs need
    // percent-encoding.
    for (int i = 0; i < 120; i++) {
        const std::string uid = "batch-" + std::to_string(i) + (i % 2 ? "-é ü" : "");
        uploads.push_back(
            { CalDavClient::ItemHref("/alice/tasks/", uid), Todo(uid, "Batch " + std::to_string(i)), "" });
    }
    // One that exists already, one with a stale ETag, one on another server.
    std::string existing;
    ASSERT_TRUE(client.Put({ "/alice/tasks/there.ics", Todo("there", "There"), "" }, &existing).Ok());
    uploads.push_back({ "/alice/tasks/there.ics", Todo("there", "Clobber"), "" });
    uploads.push_back({ "/alice/tasks/there.ics", Todo("there", "Stale"), "\"stale\"" });
    uploads.push_back({ "http://192.0.2.1/x.ics", Todo("x", "X"), "" });
    std::vector<CalDavClient::UploadResult> results;
    client.PutAll(uploads, &results);
    // Results are matched to uploads by index, so there must be exactly one for each, whatever the
    // order in which the requests finish.
    ASSERT_EQ(results.size(), uploads.size());
    for (int i = 0; i < 120; i++) {
        // The three bad uploads at the end must not affect the 120 good ones: each has its own
        // result and its own ETag.
        EXPECT_TRUE(results[i].result.Ok()) << i << ": " << Describe(results[i].result);
        EXPECT_FALSE(results[i].etag.empty()) << i;
    }
    EXPECT_EQ(results[120].result.kind, Kind::kPreconditionFailed);
    EXPECT_EQ(results[121].result.kind, Kind::kPreconditionFailed);
    // Refused because it is on another server. A network error here would mean that the client had
    // tried to connect.
    EXPECT_EQ(results[122].result.kind, Kind::kNotAllowed);

    // What the peer reads: every item once, with its summary, and "there" untouched.
    const std::vector<std::string> lines = Lines(fServer.PeerOutput({ "dump", "tasks" }));
    // The 120 new items plus "there"; a request sent twice or lost would change the count.
    EXPECT_EQ(lines.size(), 121u);
    // Steps of 7 pick 18 of the items, from 0 to 119, and alternate between even and odd, so plain
    // and encoded UIDs are both sampled.
    for (int i = 0; i < 120; i += 7) {
        const std::string uid = "batch-" + std::to_string(i) + (i % 2 ? "-é ü" : "");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [&](const std::string& line) {
                          // The tabs enclose the UID, so that "batch-1" does not match the line of
                          // "batch-10".
                          return line.find("\t" + uid + "\tBatch " + std::to_string(i)) != std::string::npos;
                      }),
            1)
            << uid;
    }
    EXPECT_NE(fServer.PeerOutput({ "dump", "tasks" }).find("\tthere\tThere"), std::string::npos);

    // The hrefs that the server lists are the ones we wrote, spelled the same way.
    std::vector<ResourceState> items;
    ASSERT_TRUE(client.List("/alice/tasks/", &items).Ok());
    std::set<std::string> listed;
    for (const ResourceState& item : items)
        listed.insert(item.href);
    for (int i = 0; i < 120; i++)
        EXPECT_EQ(listed.count(uploads[i].href), 1u) << uploads[i].href;
}

TEST_F(CalDavServerTest, AChangeByThePeerMakesOurETagStale)
{
    CalDavClient client(Account(fServer.Url("/")));
    const std::string href = CalDavClient::ItemHref("/alice/tasks/", "shared");
    std::string etag;
    ASSERT_TRUE(client.Put({ href, Todo("shared", "Ours"), "" }, &etag).Ok());
    fServer.PeerOutput({ "edit", "tasks", "shared", "Theirs" });
    std::string next;
    // Sent with the ETag from before the peer's edit. The client must pass it on unaltered, since
    // the server has nothing else by which to notice that this write is based on an old copy.
    CalDavResult result = client.Put({ href, Todo("shared", "Ours again"), etag }, &next);
    EXPECT_EQ(result.kind, Kind::kPreconditionFailed) << Describe(result);
    CalendarResource got;
    ASSERT_TRUE(client.Get(href, &got).Ok());
    EXPECT_NE(got.data.find("SUMMARY:Theirs"), std::string::npos) << "the peer's change is not overwritten";
}

TEST_F(CalDavServerTest, ListsAndFetchesWhatThePeerWrote)
{
    // The first line of the peer's output is the href under which it stored the event; it is
    // compared with the client's listing at the end.
    const std::string first = fServer.PeerPut("events", Event("ev-1", "Standup"));
    fServer.PeerPut("events", Event("ev-2", "Review, with commas; and \\ backslash"));
    CalDavClient client(Account(fServer.Url("/")));
    std::vector<ResourceState> items;
    CalDavResult result = client.List("/alice/events/", &items);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    ASSERT_EQ(items.size(), 2u);
    for (const ResourceState& item : items) {
        EXPECT_EQ(item.href.rfind("/alice/events/", 0), 0u) << item.href;
        EXPECT_FALSE(item.etag.empty());
    }

    std::vector<CalendarResource> found;
    std::vector<std::string> missing;
    // The third href does not exist. That must not fail the whole call: it is returned in missing
    // while the other two come with their data.
    result = client.Multiget(
        "/alice/events/", { items[0].href, items[1].href, "/alice/events/none.ics" }, &found, &missing);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    ASSERT_EQ(found.size(), 2u);
    // The first result is the first href asked for, with the same ETag as in the listing, so a
    // caller can combine the two.
    EXPECT_EQ(found[0].href, items[0].href);
    EXPECT_EQ(found[0].etag, items[0].etag);
    EXPECT_NE(found[0].data.find("BEGIN:VEVENT"), std::string::npos);
    EXPECT_EQ(missing, std::vector<std::string> { "/alice/events/none.ics" });
    const std::string peerHref = first.substr(0, first.find('\n'));
    EXPECT_TRUE(
        std::any_of(items.begin(), items.end(), [&](const ResourceState& item) { return item.href == peerHref; }))
        << "the href the peer was given: " << peerHref;
}

TEST_F(CalDavServerTest, SyncCollectionGivesTheChangesSinceAToken)
{
    CalDavClient client(Account(fServer.Url("/")));
    SyncChanges initial;
    // An empty token asks for everything. complete is then true, which means the answer is the
    // whole content and not a difference; here the calendar is still empty.
    CalDavResult result = client.SyncCollection("/alice/tasks/", "", &initial);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_TRUE(initial.complete);
    EXPECT_TRUE(initial.changed.empty());
    ASSERT_FALSE(initial.token.empty());

    std::string keepEtag;
    std::string goneEtag;
    ASSERT_TRUE(client.Put({ "/alice/tasks/keep.ics", Todo("keep", "Keep"), "" }, &keepEtag).Ok());
    ASSERT_TRUE(client.Put({ "/alice/tasks/gone.ics", Todo("gone", "Gone"), "" }, &goneEtag).Ok());
    SyncChanges second;
    ASSERT_TRUE(client.SyncCollection("/alice/tasks/", initial.token, &second).Ok());
    EXPECT_FALSE(second.complete);
    // Ordered by href, so "gone" precedes "keep" although it was written later. The ETags are
    // those that Put returned, which lets a caller recognise its own writes.
    EXPECT_EQ(second.changed,
        (std::vector<ResourceState> { { "/alice/tasks/gone.ics", goneEtag }, { "/alice/tasks/keep.ics", keepEtag } }));
    EXPECT_TRUE(second.removed.empty());
    EXPECT_NE(second.token, initial.token);

    // The peer changes one and deletes the other.
    fServer.PeerOutput({ "edit", "tasks", "keep", "Kept, changed" });
    fServer.PeerOutput({ "delete", "tasks", "gone" });
    SyncChanges third;
    ASSERT_TRUE(client.SyncCollection("/alice/tasks/", second.token, &third).Ok());
    ASSERT_EQ(third.changed.size(), 1u);
    EXPECT_EQ(third.changed[0].href, "/alice/tasks/keep.ics");
    // The edit is visible only through the new ETag, while the deleted item moves from changed to
    // removed.
    EXPECT_NE(third.changed[0].etag, keepEtag);
    EXPECT_EQ(third.removed, std::vector<std::string> { "/alice/tasks/gone.ics" });

    // Asking again with the newest token must give nothing; otherwise a caller would process the
    // same changes on every sync.
    SyncChanges quiet;
    ASSERT_TRUE(client.SyncCollection("/alice/tasks/", third.token, &quiet).Ok());
    EXPECT_TRUE(quiet.changed.empty());
    EXPECT_TRUE(quiet.removed.empty());
}

TEST_F(CalDavServerTest, AnUnknownTokenFallsBackToAFullListing)
{
    CalDavClient client(Account(fServer.Url("/")));
    std::string etag;
    ASSERT_TRUE(client.Put({ "/alice/tasks/a.ics", Todo("a", "A"), "" }, &etag).Ok());
    SyncChanges changes;
    // The server does not know this token, and the client handles that itself: the call succeeds
    // with complete set, which tells the caller that an item absent from the list no longer
    // exists.
    CalDavResult result = client.SyncCollection("/alice/tasks/", "http://radicale.org/ns/sync/forgotten", &changes);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_TRUE(changes.complete);
    EXPECT_EQ(changes.changed, (std::vector<ResourceState> { { "/alice/tasks/a.ics", etag } }));
    EXPECT_FALSE(changes.token.empty()) << "the listing comes with a token to go on from";
    SyncChanges next;
    ASSERT_TRUE(client.SyncCollection("/alice/tasks/", changes.token, &next).Ok());
    // The token from the fallback works like any other: the next call gives differences again.
    EXPECT_FALSE(next.complete);
}

TEST_F(CalDavServerTest, TheServerStoppedOrFrozenMidwayIsAFailureAndTheNextCallWorks)
{
    CalDavClient client(Account(fServer.Url("/")));
    CalDavClient::Options hasty = Account(fServer.Url("/"));
    // A client of its own with a timeout of 1.5 seconds keeps the wait on the frozen server short,
    // while the other client keeps its ten.
    hasty.timeoutMs = 1'500;
    CalDavClient frozen(hasty);
    std::string etag;
    ASSERT_TRUE(client.Put({ "/alice/tasks/a.ics", Todo("a", "A"), "" }, &etag).Ok());

    // A paused server is still there but does not answer, so the call can end only by its timeout.
    // A killed one, further down, fails at once and must be told apart as a network failure.
    fServer.Pause();
    std::vector<ResourceState> items;
    CalDavResult result = frozen.List("/alice/tasks/", &items);
    EXPECT_EQ(result.kind, Kind::kTimedOut) << Describe(result);
    fServer.Resume();

    fServer.Kill();
    result = client.List("/alice/tasks/", &items);
    EXPECT_EQ(result.kind, Kind::kNetwork) << Describe(result);

    // Both clients were made before the restart and keep their URL, so the server has to come back
    // at the same address. The stored item must return with its old ETag.
    ASSERT_TRUE(fServer.Start()) << fServer.Problem();
    result = client.List("/alice/tasks/", &items);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(items, (std::vector<ResourceState> { { "/alice/tasks/a.ics", etag } }));
    ASSERT_TRUE(frozen.List("/alice/tasks/", &items).Ok()) << "the client that timed out works again too";
}

TEST_F(CalDavServerTest, CancelEndsACallThatWaitsOnAFrozenServer)
{
    CalDavClient client(Account(fServer.Url("/")));
    fServer.Pause();
    std::vector<ResourceState> items;
    CalDavResult result;
    // List runs in its own thread because it blocks; Cancel is called from this one while the call
    // is under way.
    std::thread call([&] { result = client.List("/alice/tasks/", &items); });
    // Gives the call time to reach the paused server. 300 ms is far below the ten-second timeout,
    // so a result of kTimedOut cannot pass for the cancel.
    std::this_thread::sleep_for(300ms);
    client.Cancel();
    // The result is read only after the join, since the other thread writes it. The server resumes
    // only then too, so that a late answer cannot beat the cancel.
    call.join();
    fServer.Resume();
    EXPECT_EQ(result.kind, Kind::kCanceled) << Describe(result);
    EXPECT_TRUE(client.List("/alice/tasks/", &items).Ok()) << "the client goes on after a cancel";
}

TEST_F(CalDavServerTest, KilledWhileAnsweringALargeListingIsAFailure)
{
    // The peer uploads the calendar whole, as one PUT onto the collection.
    std::string calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Wendlow tests//EN\r\n";
    // 2000 items make the listing take long enough for the kill to have a chance of hitting it in
    // the middle.
    for (int i = 0; i < 2000; i++)
        calendar += "BEGIN:VTODO\r\nUID:k" + std::to_string(i)
            + "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:K\r\nEND:VTODO\r\n";
    calendar += "END:VCALENDAR\r\n";
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the peer reads it.
    std::ofstream(fFolder / "big.ics", std::ios::binary) << calendar;
    fServer.PeerOutput({ "upload", "big", fFolder / "big.ics" });

    CalDavClient client(Account(fServer.Url("/")));
    std::vector<ResourceState> items;
    CalDavResult result;
    std::thread request([&] { result = client.List("/alice/big/", &items); });
    // The moment of the kill is not exact: the answer may be finished, half sent or not begun. The
    // checks after the join therefore accept either outcome, but not a success with fewer than
    // 2000 items.
    std::this_thread::sleep_for(200ms);
    fServer.Kill();
    request.join();
    // Either the answer was whole before the kill, or the failure is a network one, never half a list.
    if (result.Ok())
        EXPECT_EQ(items.size(), 2000u);
    else
        EXPECT_TRUE(result.kind == Kind::kNetwork || result.kind == Kind::kCutShort) << Describe(result);
}

TEST_F(CalDavServerTest, AThousandsOfItemsCollectionIsListedSyncedAndFetchedWhole)
{
    constexpr int kItems = 5000;
    std::vector<std::pair<std::string, std::string>> seed;
    for (int i = 0; i < kItems; i++)
        seed.push_back(
            { "item-" + std::to_string(i) + ".ics", Todo("item-" + std::to_string(i), "Item " + std::to_string(i)) });
    // The collection is seeded while the server is stopped; this is much quicker than 5000
    // uploads, and the server finds the items when it starts.
    fServer.Stop();
    ASSERT_TRUE(fServer.SeedCollection("many", "VTODO", seed)) << fServer.Problem();
    ASSERT_TRUE(fServer.Start()) << fServer.Problem();

    // Radicale reads thousands of items slowly the first time; the client waits for it.
    CalDavClient::Options options = Account(fServer.Url("/"));
    // Five minutes in place of ten seconds, for the first reading of the collection.
    options.timeoutMs = 300'000;
    CalDavClient client(options);
    std::vector<ResourceState> items;
    CalDavResult result = client.List("/alice/many/", &items);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    ASSERT_EQ(items.size(), size_t(kItems));
    // A set drops duplicates, so its size equals the list's only if every href is different.
    std::set<std::string> hrefs;
    for (const ResourceState& item : items)
        hrefs.insert(item.href);
    EXPECT_EQ(hrefs.size(), size_t(kItems)) << "no item twice";

    SyncChanges changes;
    result = client.SyncCollection("/alice/many/", "", &changes);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(changes.changed.size(), size_t(kItems));
    // The data came with the listing, each body as a fetch of its own gives it.
    ASSERT_EQ(changes.bodies.size(), size_t(kItems));

    // The hrefs are asked for in the order of the listing; the comparisons by index below depend
    // on it.
    std::vector<std::string> wanted;
    for (const ResourceState& item : items)
        wanted.push_back(item.href);
    std::vector<CalendarResource> found;
    std::vector<std::string> missing;
    result = client.Multiget("/alice/many/", wanted, &found, &missing);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(found.size(), size_t(kItems));
    EXPECT_TRUE(missing.empty());
    // The listing, the sync and the fetch must agree item by item, in the same order. ASSERT stops
    // at the first mismatch, where EXPECT could print thousands.
    for (size_t i = 0; i < found.size(); i++) {
        ASSERT_EQ(found[i].href, items[i].href);
        ASSERT_EQ(found[i].etag, items[i].etag);
        ASSERT_NE(found[i].data.find("BEGIN:VTODO"), std::string::npos);
        ASSERT_EQ(changes.bodies[i].href, found[i].href);
        ASSERT_EQ(changes.bodies[i].etag, found[i].etag);
        ASSERT_EQ(changes.bodies[i].data, found[i].data);
    }
}

TEST(CalDavClient, MalformedOrCutShortAnswersAreTyped)
{
    // Each answer goes out as raw bytes, so it can break HTTP as well as XML. "200 instead of 207"
    // has a valid body and must still be refused for its status. In "chunks cut short" the one
    // chunk is whole (hex 10 is 16 bytes), but the zero-sized chunk that ends a chunked body never
    // comes.
    const struct {
        const char* name;
        CannedServer::Answer reply;
        Kind expected;
    } cases[] = {
        { "not XML", { XmlAnswer("207 Multi-Status", "this is not <xml") }, Kind::kMalformed },
        { "XML but no multistatus", { XmlAnswer("207 Multi-Status", "<html><body>Login</body></html>") },
            Kind::kMalformed },
        { "a response without href",
            { XmlAnswer("207 Multi-Status", "<d:multistatus xmlns:d=\"DAV:\"><d:response/></d:multistatus>") },
            Kind::kMalformed },
        { "cut short",
            { "HTTP/1.1 207 Multi-Status\r\nContent-Length: 5000\r\n\r\n<d:multistatus xmlns:d=\"DAV:\"><d:resp" },
            Kind::kCutShort },
        { "chunks cut short",
            { "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n<d:multistatus x\r\n" },
            Kind::kCutShort },
        { "200 instead of 207", { XmlAnswer("200 OK", "<d:multistatus xmlns:d=\"DAV:\"/>") }, Kind::kUnexpected },
        { "a server error", { XmlAnswer("503 Unavailable", "") }, Kind::kServerError },
        { "missing", { XmlAnswer("404 Not Found", "") }, Kind::kNotFound },
        { "garbage", { "\x01\x02\x03 garbage\r\n\r\n" }, Kind::kNetwork },
    };
    for (const auto& c : cases) {
        // A new server and client for each case, so that no connection or leftover answer carries
        // over.
        CannedServer server({ c.reply });
        CalDavClient::Options options;
        options.url = server.Url("/");
        options.user = "alice";
        options.password = "pw";
        options.timeoutMs = 3'000;
        CalDavClient client(options);
        std::vector<ResourceState> items;
        CalDavResult result = client.List("/alice/tasks/", &items);
        if (c.expected == Kind::kCutShort) {
            // Whether the transport sees the cut or only the XML does, it never passes for whole.
            EXPECT_TRUE(result.kind == Kind::kCutShort || result.kind == Kind::kMalformed)
                << c.name << ": " << Describe(result);
        } else {
            EXPECT_EQ(result.kind, c.expected) << c.name << ": " << Describe(result);
        }
        // Whatever the client had read before the failure must not reach the caller as if it were
        // a listing, and the message must say something.
        EXPECT_TRUE(items.empty()) << c.name;
        EXPECT_FALSE(result.message.empty()) << c.name;
    }
}

TEST(CalDavClient, ACalendarCutShortIsNeverTakenForWhole)
{
    const std::string whole = Todo("a", "A");
    // Half of a calendar, cut with no regard to its structure. As plain text it would look like an
    // ordinary body, so only the HTTP framing reveals that the rest is absent.
    const std::string part = whole.substr(0, whole.size() / 2);
    auto chunk = [](const std::string& text) {
        char size[16];
        // A chunk's size is written in hexadecimal: 200 bytes are announced as "c8".
        snprintf(size, sizeof(size), "%zx", text.size());
        return std::string(size) + "\r\n" + text + "\r\n";
    };
    // Two ways to be cut: a chunked body without its closing zero-sized chunk, and a
    // Content-Length of the whole calendar followed by half of it.
    for (const std::string& reply :
        { "HTTP/1.1 200 OK\r\nETag: \"1\"\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk(part),
            "HTTP/1.1 200 OK\r\nETag: \"1\"\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n\r\n" + part }) {
        CannedServer server({ { reply } });
        CalDavClient::Options options;
        options.url = server.Url("/");
        CalDavClient client(options);
        CalendarResource resource;
        CalDavResult result = client.Get("/alice/tasks/a.ics", &resource);
        EXPECT_EQ(result.kind, Kind::kCutShort) << Describe(result);
        // The half that arrived is not handed over, so a caller cannot store it by mistake.
        EXPECT_TRUE(resource.data.empty());
    }
}

TEST(CalDavClient, HrefsOnAnotherServerAreNeverFollowed)
{
    // A listing that names an item elsewhere, and a principal elsewhere: neither is asked.
    CannedServer other({ { "HTTP/1.1 500 No\r\nContent-Length: 0\r\n\r\n" } });
    // One item has the full URL of the other server, one is a plain path on this one; only the
    // second may be taken.
    CannedServer server(
        { { MultistatusAnswer(DavItem(other.Url("/steal.ics"), "\"1\"") + DavItem("/alice/tasks/ok.ics", "\"2\"")) } });
    CalDavClient::Options options;
    options.url = server.Url("/");
    options.user = "alice";
    options.password = "pw";
    CalDavClient client(options);
    std::vector<ResourceState> items;
    ASSERT_TRUE(client.List("/alice/tasks/", &items).Ok());
    EXPECT_EQ(items, (std::vector<ResourceState> { { "/alice/tasks/ok.ics", "\"2\"" } }));
    CalendarResource resource;
    // Refused before any connection is made: the other server has seen no request, and so no
    // credentials either.
    EXPECT_EQ(client.Get(other.Url("/steal.ics"), &resource).kind, Kind::kNotAllowed);
    EXPECT_TRUE(other.Requests().empty());
}

namespace {

// The account for canned servers. They do not check the name or password, so any values will do.
CalDavClient::Options CannedAccount(const CannedServer& server, const std::string& path = "/")
{
    CalDavClient::Options options;
    options.url = server.Url(path);
    options.user = "alice";
    options.password = "pw";
    options.timeoutMs = 5'000;
    return options;
}

} // namespace

TEST(CalDavClient, ASyncAnswerInPartsIsFollowedToItsEnd)
{
    // The server cuts its answer (507 on the collection itself); later parts win over earlier ones.
    CannedServer server({ { MultistatusAnswer("<d:sync-token>t2</d:sync-token>" + DavItem("/c/a.ics", "\"a1\"")
                              + DavItem("/c/b.ics", "\"b1\"") + DavStatus("/c/", "507 Insufficient Storage")) },
        { MultistatusAnswer("<d:sync-token>t3</d:sync-token>" + DavStatus("/c/a.ics") + DavItem("/c/b.ics", "\"b2\"")
            + DavItem("/c/d.ics", "\"d1\"")) } });
    // The first part ends with token t2 and a 507 for "/c/", so the client has to ask again from
    // t2. The second part then overrides the first: "a" goes from changed to removed, "b" from b1
    // to b2, and "d" is new.
    CalDavClient client(CannedAccount(server));
    SyncChanges changes;
    CalDavResult result = client.SyncCollection("/c/", "t1", &changes);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    // The token of the last part. Keeping t2 would fetch the second part again next time.
    EXPECT_EQ(changes.token, "t3");
    EXPECT_FALSE(changes.complete);
    EXPECT_EQ(changes.changed, (std::vector<ResourceState> { { "/c/b.ics", "\"b2\"" }, { "/c/d.ics", "\"d1\"" } }));
    EXPECT_EQ(changes.removed, std::vector<std::string> { "/c/a.ics" });
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].find(">t1</"), std::string::npos) << requests[0];
    // The second request must carry the token of the first answer; with t1 again, the server would
    // send the same first part once more.
    EXPECT_NE(requests[1].find(">t2</"), std::string::npos) << requests[1];
    EXPECT_NE(requests[0].find("\r\nDepth: 0\r\n"), std::string::npos) << requests[0];
}

TEST(CalDavClient, AServerWithoutSyncCollectionIsListed)
{
    // REPORT refused as unknown; then the collection's properties (no sync-token) and its listing.
    CannedServer server({ { HttpAnswer("501 X") },
        { MultistatusAnswer(
            DavResponse("/c/", DavPropstat("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype>"))) },
        { MultistatusAnswer(DavItem("/c/", "\"c\"") + DavItem("/c/a.ics", "\"a1\"")) } });
    // Three requests for one call: the sync REPORT, refused with 501, then the collection's
    // properties, then its listing.
    CalDavClient client(CannedAccount(server));
    SyncChanges changes;
    CalDavResult result = client.SyncCollection("/c/", "t1", &changes);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_TRUE(changes.complete);
    // This server offers no token, so there is none to return; an empty one makes the next sync a
    // full listing again. The collection's own entry, "/c/", must not be among the items.
    EXPECT_TRUE(changes.token.empty());
    EXPECT_EQ(changes.changed, (std::vector<ResourceState> { { "/c/a.ics", "\"a1\"" } }));
}

namespace {

// Turns bodies into one comparable string, such as "/c/a.ics="a1" ". A question mark after the
// ETag marks a body without a VTODO, so an empty or wrong body cannot pass unnoticed.
std::string Names(const std::vector<CalendarResource>& bodies)
{
    std::string names;
    for (const CalendarResource& body : bodies)
        names += body.href + "=" + body.etag + (body.data.find("BEGIN:VTODO") != std::string::npos ? " " : "? ");
    return names;
}

} // namespace

TEST(CalDavClient, TheListingBringsTheDataWhereTheServerGivesIt)
{
    // The collection's properties with token t9. A client without sync-collection reads them
    // before it lists: a change made during the listing is then reported once more next time, and
    // not lost.
    const std::string described = MultistatusAnswer(DavResponse("/c/",
        DavPropstat("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype><d:sync-token>t9</d:sync-token>")));
    // The standard way to say that a sync token is no longer valid. It must lead to a fresh start
    // with an empty token, unlike the 400 of another case, which leads to the same token without
    // the data.
    const std::string tokenUnknown = HttpAnswer(
        "403 X", "Content-Type: application/xml\r\n", "<d:error xmlns:d=\"DAV:\"><d:valid-sync-token/></d:error>");
    // Item "a" brings its data, "b" says 404 for the data alone, "c" does not mention it and "e"
    // has it empty. All four count as changed, but only "a" gets a body; "d" is a 404 as a whole
    // and so is removed.
    const std::string mixed = MultistatusAnswer("<d:sync-token>t2</d:sync-token>"
        + DavItem("/c/a.ics", "\"a1\"", DavCalendarData(Todo("a", "A")))
        + DavResponse("/c/b.ics",
            DavPropstat("<d:getetag>\"b1\"</d:getetag>") + DavPropstat("<c:calendar-data/>", "404 Not Found"))
        + DavItem("/c/c.ics", "\"c1\"") + DavItem("/c/e.ics", "\"e1\"", DavCalendarData("")) + DavStatus("/c/d.ics"));
    const struct {
        const char* name;
        std::vector<CannedServer::Answer> answers;
        std::string token;
        // What each request is, in order ("sync+data": a sync-collection asking for calendar-data).
        std::vector<std::string> requests;
        // The changed items as single letters, separated by spaces.
        std::string changed;
        std::string bodies;
        // Empty on a first sync even though the answer has a 404 for "d": a complete listing has
        // nothing to remove from.
        std::string removed;
        bool complete;
        // The token for next time: the answer's, or the collection's from before the listing.
        std::string next;
    } cases[] = {
        { "data for some, a 404 or nothing or an empty one for others", { { mixed } }, "t1", { "sync+data t1" },
            "a b c e", "/c/a.ics=\"a1\" ", "/c/d.ics", false, "t2" },
        { "the first sync", { { mixed } }, "", { "sync+data " }, "a b c e", "/c/a.ics=\"a1\" ", "", true, "t2" },
        { "data not taken: asked again without",
            { { HttpAnswer("400 X") },
                { MultistatusAnswer("<d:sync-token>t2</d:sync-token>" + DavItem("/c/a.ics", "\"a1\"")) } },
            "t1", { "sync+data t1", "sync t1" }, "a", "", "", false, "t2" },
        { "a forgotten token: from nothing again",
            { { tokenUnknown },
                { MultistatusAnswer("<d:sync-token>t2</d:sync-token>"
                    + DavItem("/c/a.ics", "\"a1\"", DavCalendarData(Todo("a", "A")))) } },
            "t1", { "sync+data t1", "sync+data " }, "a", "/c/a.ics=\"a1\" ", "", true, "t2" },
        { "no sync-collection: the calendar-query brings the data",
            { { HttpAnswer("501 X") }, { described },
                { MultistatusAnswer(DavItem("/c/a.ics", "\"a1\"", DavCalendarData(Todo("a", "A")))
                    + DavResponse("/c/b.ics",
                        DavPropstat("<d:getetag>\"b1\"</d:getetag>")
                            + DavPropstat("<c:calendar-data/>", "404 Not Found"))) } },
            "t1", { "sync+data t1", "propfind", "query" }, "a b", "/c/a.ics=\"a1\" ", "", true, "t9" },
        { "no sync-collection and no calendar-query: PROPFIND",
            { { HttpAnswer("501 X") }, { described }, { HttpAnswer("501 X") },
                { MultistatusAnswer(DavItem("/c/", "\"c\"") + DavItem("/c/a.ics", "\"a1\"")) } },
            "t1", { "sync+data t1", "propfind", "query", "propfind" }, "a", "", "", true, "t9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CannedServer server(c.answers);
        CalDavClient client(CannedAccount(server));
        SyncChanges changes;
        CalDavResult result = client.SyncCollection("/c/", c.token, &changes);
        ASSERT_TRUE(result.Ok()) << Describe(result);
        std::string changed;
        // Character 3 of "/c/a.ics" is the item's letter, so two items read "a b".
        for (const ResourceState& item : changes.changed)
            changed += (changed.empty() ? "" : " ") + item.href.substr(3, 1);
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(Names(changes.bodies), c.bodies);
        std::string removed;
        for (const std::string& href : changes.removed)
            removed += href;
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(changes.complete, c.complete);
        EXPECT_EQ(changes.token, c.next);

        const std::vector<std::string> requests = server.Requests();
        // The number of requests is checked first, because the loop indexes both lists by the same
        // i.
        ASSERT_EQ(requests.size(), c.requests.size());
        for (size_t i = 0; i < requests.size(); i++) {
            const std::string& request = requests[i];
            // The method decides first. The two kinds of REPORT are then told apart by the name of
            // their root element, and anything else becomes "?", which no case expects.
            std::string kind = request.rfind("PROPFIND", 0) == 0       ? "propfind"
                : request.find("calendar-query") != std::string::npos  ? "query"
                : request.find("sync-collection") != std::string::npos ? "sync"
                                                                       : "?";
            if (kind == "sync") {
                if (request.find("calendar-data") != std::string::npos)
                    kind += "+data";
                // Reads the token between the first ">" after "sync-token" and the next "<":
                // ">t1<" gives "sync t1". A slash just before that ">" means an empty element,
                // written as one tag, and gives an empty token.
                const size_t open = request.find("sync-token");
                const size_t start = request.find('>', open);
                const size_t end = request.find('<', start);
                kind += " " + (request[start - 1] == '/' ? std::string() : request.substr(start + 1, end - start - 1));
            }
            EXPECT_EQ(kind, c.requests[i]) << request;
        }
    }
}

TEST(CalDavClient, DiscoveryAsksTheWellKnownAddressAndFollowsItsRedirect)
{
    // The display name holds an XML entity, "Cal &amp; co", which must come back as "Cal & co".
    const std::string calendar = DavResponse("/dav/alice/cal/",
        DavPropstat("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype><d:displayname>Cal &amp; co"
                    "</d:displayname><c:supported-calendar-component-set><c:comp name=\"VEVENT\"/>"
                    "</c:supported-calendar-component-set>"));
    const std::string inbox = DavResponse(
        "/dav/alice/inbox/", DavPropstat("<d:resourcetype><d:collection/><c:schedule-inbox/></d:resourcetype>"));
    // A calendar by its type, but for VJOURNAL only. The inbox is rejected for its type, this one
    // for its components, so both filters are needed.
    const std::string journal = DavResponse("/dav/alice/notes/",
        DavPropstat("<d:resourcetype><d:collection/><c:calendar/></d:resourcetype><c:supported-calendar-component-set>"
                    "<c:comp name=\"VJOURNAL\"/></c:supported-calendar-component-set>"));
    // The answers follow the client's path: 404 for the given URL, a redirect from the well-known
    // address to "/dav/", the principal found there, the principal's calendar home, and last the
    // home's contents.
    CannedServer server({ { HttpAnswer("404 X") }, { HttpAnswer("301 X", "Location: /dav/\r\n") },
        { MultistatusAnswer(DavResponse("/dav/",
            DavPropstat("<d:current-user-principal><d:href>/dav/alice/</d:href></d:current-user-principal>"))) },
        { MultistatusAnswer(DavResponse(
            "/dav/alice/", DavPropstat("<c:calendar-home-set><d:href>/dav/alice/</d:href></c:calendar-home-set>"))) },
        { MultistatusAnswer(calendar + inbox + journal) } });
    CalDavClient client(CannedAccount(server));
    std::vector<CalendarCollection> calendars;
    CalDavResult result = client.Discover(&calendars);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    ASSERT_EQ(calendars.size(), 1u) << "an inbox and a journal are no calendars of ours";
    EXPECT_EQ(calendars[0].href, "/dav/alice/cal/");
    EXPECT_EQ(calendars[0].displayName, "Cal & co");
    EXPECT_TRUE(calendars[0].events);
    EXPECT_FALSE(calendars[0].tasks);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    // The space after the path belongs to the comparison: it ends the path in the request line, so
    // a longer one does not match.
    EXPECT_EQ(requests[1].rfind("PROPFIND /.well-known/caldav ", 0), 0u) << requests[1];
    EXPECT_EQ(requests[2].rfind("PROPFIND /dav/ ", 0), 0u) << requests[2];
    // Depth 1 is what makes the server list the calendars inside the home and not only the home
    // itself.
    EXPECT_NE(requests[4].find("\r\nDepth: 1\r\n"), std::string::npos) << requests[4];
}

// What a listing names outside the collection (even the server's root) is no item of it, and an item whose
// ETag would end an If-Match line is left as it is: each said in words, the rest taken.
TEST(CalDavClient, AListingIsTakenOnlyForItemsOfTheCollectionWithUsableEtags)
{
    // The character references become real characters once the XML is read: &#13;&#10; turns into
    // CR LF, after which the rest of that ETag would stand as a header line of its own in a later
    // request. The tab, &#9;, is refused as a control character too.
    CannedServer server({ { MultistatusAnswer("<d:sync-token>t2</d:sync-token>"
        + DavItem("/c/a.ics", "\"a1\"", DavCalendarData(Todo("a", "A")))
        + DavItem("/", "\"r\"", DavCalendarData(Todo("r", "Root"))) + DavItem("/other/x.ics", "\"x\"")
        + DavItem("/c/sub/y.ics", "\"y\"") + DavItem("/c", "\"c\"")
        + DavItem("/c/bad.ics", "\"1\"&#13;&#10;X-Injected: yes", DavCalendarData(Todo("bad", "Bad")))
        + DavItem("/c/tab.ics", "\"t&#9;\"") + DavStatus("/elsewhere.ics") + DavStatus("/c/gone.ics")) } });
    CalDavClient client(CannedAccount(server));
    SyncChanges changes;
    CalDavResult result = client.SyncCollection("/c/", "t1", &changes);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(changes.changed, (std::vector<ResourceState> { { "/c/a.ics", "\"a1\"" } }));
    EXPECT_EQ(Names(changes.bodies), "/c/a.ics=\"a1\" ");
    // The 404 for "/elsewhere.ics" is outside the collection, so it must not count as a removal;
    // only "/c/gone.ics" does.
    EXPECT_EQ(changes.removed, std::vector<std::string> { "/c/gone.ics" });
    // Withheld items are neither changed nor removed. The caller learns that they exist and must
    // not take them for deleted.
    EXPECT_EQ(changes.withheld, (std::vector<std::string> { "/c/bad.ics", "/c/tab.ics" }));
    std::string problems;
    for (const std::string& problem : changes.problems)
        problems += problem + "\n";
    EXPECT_EQ(changes.problems.size(), 5u) << problems;
    // The message gives full URLs, both of what was listed and of the collection it was listed in.
    EXPECT_NE(problems.find(server.Url("/") + ": the server lists it in " + server.Url("/c/")), std::string::npos)
        << problems;
    EXPECT_NE(problems.find("/c/bad.ics: its ETag holds control characters"), std::string::npos) << problems;
}

// A server that cuts every answer and gives a new token each time is followed a bounded number of rounds.
TEST(CalDavClient, AnAnswerInEndlessPartsStopsAtTheBound)
{
    CannedServer server({});
    // The answers are computed, since a fixed list would run out. The token and the href contain
    // the number of requests so far, so every round looks like progress and only a count can end
    // the loop.
    server.SetGenerator([](const std::vector<std::string>& requests) {
        const size_t n = requests.size();
        return CannedServer::Answer { MultistatusAnswer("<d:sync-token>t" + std::to_string(n + 2) + "</d:sync-token>"
            + DavItem("/c/" + std::to_string(n) + ".ics", "\"1\"") + DavStatus("/c/", "507 Insufficient Storage")) };
    });
    CalDavClient client(CannedAccount(server));
    SyncChanges changes;
    CalDavResult result = client.SyncCollection("/c/", "t1", &changes);
    // Reaching the bound is a failure and not a shortened success: the caller must not go on as if
    // it had all the changes.
    EXPECT_EQ(result.kind, Kind::kUnexpected) << Describe(result);
    EXPECT_NE(result.message.find("cut its changes into 200 parts"), std::string::npos) << result.message;
    // One request for each of the 200 parts and none after the last.
    EXPECT_EQ(server.Requests().size(), 200u);
}

// One item that is not UTF-8 spoils the XML of the answer it is in: the listing comes again without the data,
// the batch item by item, and what does not come whole is said while the rest comes.
TEST(CalDavClient, AnItemThatSpoilsItsAnswerIsFetchedAloneAndTheRestStillComes)
{
    // The bytes FF and FE cannot occur in UTF-8, so an XML answer that contains them cannot be
    // read as a whole.
    const std::string bad = Todo("b", "B \xff\xfe");
    // Six answers in the order they are used: the sync with data, spoiled by "b"; the same sync
    // without data; the batch fetch, spoiled again; then single fetches of "a", "b" and "c". The
    // last announces 500 bytes and sends far fewer.
    CannedServer server({ { MultistatusAnswer("<d:sync-token>t2</d:sync-token>"
                              + DavItem("/c/a.ics", "\"a1\"", DavCalendarData(Todo("a", "A")))
                              + DavItem("/c/b.ics", "\"b1\"", DavCalendarData(bad))) },
        { MultistatusAnswer("<d:sync-token>t2</d:sync-token>" + DavItem("/c/a.ics", "\"a1\"")
            + DavItem("/c/b.ics", "\"b1\"") + DavItem("/c/c.ics", "\"c1\"")) },
        { MultistatusAnswer(DavItem("/c/a.ics", "\"a1\"", DavCalendarData(Todo("a", "A")))
            + DavItem("/c/b.ics", "\"b1\"", DavCalendarData(bad))
            + DavItem("/c/c.ics", "\"c1\"", DavCalendarData(Todo("c", "C")))) },
        { HttpAnswer("200 X", "ETag: \"a1\"\r\n", Todo("a", "A")) }, { HttpAnswer("200 X", "ETag: \"b1\"\r\n", bad) },
        { "HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\nBEGIN:VCALENDAR\r\n" } });
    CalDavClient client(CannedAccount(server));
    SyncChanges changes;
    CalDavResult result = client.SyncCollection("/c/", "t1", &changes);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    EXPECT_EQ(changes.changed.size(), 3u);
    // Nothing is kept from the spoiled answer, not even the good data of "a". The changes are
    // complete all the same, and the data is left to the Multiget below.
    EXPECT_TRUE(changes.bodies.empty());

    std::vector<CalendarResource> found;
    std::vector<std::string> missing;
    std::vector<std::pair<std::string, std::string>> unreadable;
    // The last argument collects the items that could not be read, each with its reason. The call
    // as a whole still succeeds, so one bad item does not hold up the others.
    result = client.Multiget("/c/", { "/c/a.ics", "/c/b.ics", "/c/c.ics" }, &found, &missing, &unreadable);
    ASSERT_TRUE(result.Ok()) << Describe(result);
    // "b" is found after all: a single fetch returns the calendar directly and not inside XML, so
    // its bytes do no harm there.
    EXPECT_EQ(Names(found), "/c/a.ics=\"a1\" /c/b.ics=\"b1\" ");
    EXPECT_EQ(found[1].data, bad) << "the bytes as they came: the caller judges them";
    // "c" exists but did not arrive whole. Reporting it as missing could make a caller delete its
    // own copy, so it goes to unreadable instead.
    EXPECT_TRUE(missing.empty());
    ASSERT_EQ(unreadable.size(), 1u);
    EXPECT_EQ(unreadable[0].first, "/c/c.ics");
    EXPECT_NE(unreadable[0].second.find("cut short"), std::string::npos) << unreadable[0].second;
}
