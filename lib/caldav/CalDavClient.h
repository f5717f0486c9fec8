#pragma once

#include "caldav/CalDavResult.h"
#include "caldav/CalendarCollection.h"
#include "caldav/CalendarResource.h"
#include "caldav/ResourceState.h"
#include "caldav/SyncChanges.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class HttpClient;
class Multistatus;

// A CalDAV client for one account on one server (RFC 4791, and RFC 6578 for changes since a token).
//
// - Collections and items are named by href: a path on the account's server, percent-encoded as
//   Url::Path gives it ("/alice/tasks/", "/alice/tasks/abc.ics"). An href that a server gives for
//   another server is left out of every answer: nothing is sent anywhere but to Options::url's origin.
// - Every call blocks until its answer has come (see HttpClient for threads, https, redirects and
//   the password); failures are results, never exceptions. One thread at a time uses a client, and
//   any thread may Cancel it; the batch calls (Multiget, PutAll) send over several connections at
//   once.
// - Items are written with preconditions only: a new item with If-None-Match: *, a change or a
//   deletion with If-Match and the ETag last seen, so that a concurrent writer's change is never
//   overwritten (kPreconditionFailed instead).
class CalDavClient {
public:
    struct Options {
        // Where the account is: a calendar collection, a principal, or the server's root.
        std::string url;
        std::string user;
        std::string password;
        // Plain http to a host that is not loopback.
        bool allowInsecure = false;
        int timeoutMs = 30'000;
        // The whole of one request, however steadily its answer trickles in.
        int deadlineMs = 120'000;
        // The largest answer taken. A listing with data larger than this comes again without it, and the
        // data in batches: the limit bounds memory, not what can be synced.
        size_t maxAnswerBytes = size_t(64) << 20;
        // Hrefs per calendar-multiget request, and requests under way at once in the batch calls.
        size_t multigetBatch = 250;
        size_t parallel = 4;
        // SyncCollection asks for each item's data with the listing (one request where a server gives
        // it); off: the listing names items and ETags only, and Multiget fetches them.
        bool dataWithListing = true;
    };

    struct Upload {
        std::string href;
        // One VCALENDAR.
        std::string data;
        // The ETag that the item has on the server; empty for a new item.
        std::string etag;
    };

    struct UploadResult {
        CalDavResult result;
        // The item's new ETag; empty when the server gave none (it changed what it stored: fetch it).
        std::string etag;
    };

    explicit CalDavClient(const Options& options);
    ~CalDavClient();
    CalDavClient(const CalDavClient&) = delete;
    CalDavClient& operator=(const CalDavClient&) = delete;

    // The calendars of the account that hold tasks or events, by href. Options::url may be a calendar
    // (that one is the answer), a principal, or a server root; a root without a principal is asked at
    // /.well-known/caldav. Follows current-user-principal, then calendar-home-set. Without tokens, the
    // calendars' sync-token and ctag are not asked (a server may have to read each item for them). With
    // home, the href of the calendar-home-set, where one was followed (empty when the url is a calendar).
    CalDavResult Discover(std::vector<CalendarCollection>* calendars, bool tokens = true, std::string* home = nullptr);
    // Makes a calendar collection at href (MKCALENDAR, RFC 4791 5.3.1) named displayName, for tasks,
    // events or both.
    CalDavResult MakeCalendar(const std::string& href, const std::string& displayName, bool tasks, bool events);
    // One collection's properties (display name, components, sync-token, ctag).
    CalDavResult Describe(const std::string& collectionHref, CalendarCollection* collection);
    // Every item of a collection with its ETag (PROPFIND, Depth 1), by href.
    CalDavResult List(const std::string& collectionHref, std::vector<ResourceState>* items);
    // What changed since token (empty: everything, which is then complete), with the data of what the
    // server sent it for in changes->bodies. A token that the server no longer knows is followed by a
    // sync from nothing; a server without sync-collection is listed whole (calendar-query, else List),
    // with changes->complete. Follows answers that the server cut into parts (507) to their end.
    CalDavResult SyncCollection(const std::string& collectionHref, const std::string& token, SyncChanges* changes);
    // The bodies of items of a collection (calendar-multiget, in batches); items that are not there
    // (any more) go to *missing. Both in the order of hrefs. With unreadable, a batch whose answer does
    // not read is fetched item by item, and the items that still do not read go there (href, why)
    // instead of failing the call.
    CalDavResult Multiget(const std::string& collectionHref, const std::vector<std::string>& hrefs,
        std::vector<CalendarResource>* found, std::vector<std::string>* missing,
        std::vector<std::pair<std::string, std::string>>* unreadable = nullptr);
    // One item with its body and ETag.
    CalDavResult Get(const std::string& href, CalendarResource* resource);
    // Creates (If-None-Match: *) or replaces (If-Match: etag) an item.
    CalDavResult Put(const Upload& upload, std::string* etag);
    // Several Puts at once; each result in the slot of its upload.
    void PutAll(const std::vector<Upload>& uploads, std::vector<UploadResult>* results);
    // Deletes an item if it still has that ETag (without one: whatever it holds).
    CalDavResult Delete(const std::string& href, const std::string& etag);

    // From any thread: the request under way now fails with kCanceled (a batch call's requests all
    // do), and the call returns soon after. Calls made later go as usual.
    void Cancel();
    // Cancel, and every call made later fails at once with kCanceled too.
    void Stop();

    // The href a new item of that UID gets in a collection: the UID as one path segment, ".ics".
    static std::string ItemHref(const std::string& collectionHref, const std::string& uid);
    // The whole URL of an href on the account's server.
    std::string UrlOf(const std::string& href) const;

private:
    // Why a sync-collection was refused, where it means something else should be asked.
    enum class Refusal {
        kNone, // no such refusal: a failure (or a success) as it is
        kToken, // the server does not know the token (any more)
        kRequest, // 400: it did not take the request as asked
        kReport, // it has no such report, or gives no token
    };
    // From an answer's status and body.
    static Refusal RefusalOf(int code, const std::string& body);

    CalDavResult PropfindRequest(
        const std::string& url, int depth, const std::string& body, std::string* answeredUrl, std::string* answer);
    // PropfindRequest with its answer read as a multistatus.
    CalDavResult Propfind(
        const std::string& url, int depth, const std::string& body, std::string* answeredUrl, Multistatus* answer);
    // One sync-collection request; withData asks for each item's calendar-data too.
    CalDavResult SyncRound(const std::string& collectionHref, const std::string& token, bool withData,
        SyncChanges* changes, bool* truncated, Refusal* refusal);
    // SyncCollection before Screen.
    CalDavResult Changes(const std::string& collectionHref, const std::string& token, SyncChanges* changes);
    // Leaves out what a listing names outside the collection, and withholds items whose ETags could not
    // go back to the server, each said in changes->problems.
    void Screen(const std::string& collectionHref, SyncChanges* changes) const;
    // Rounds until the server's answer is whole (RFC 6578 3.6), merged.
    CalDavResult SyncRounds(
        const std::string& collectionHref, const std::string& token, SyncChanges* changes, Refusal* refusal);
    // Every item of a collection with its ETag and, where the server gives it, its data (calendar-query).
    CalDavResult Query(
        const std::string& collectionHref, std::vector<ResourceState>* items, std::vector<CalendarResource>* bodies);
    CalDavResult CheckHref(const std::string& href, std::string* url) const;

    Options fOptions;
    std::unique_ptr<HttpClient> fHttp;
};
