/*
 * Talks to a calendar server over WebDAV and CalDAV and turns each exchange into a CalDavResult.
 * CheckHref resolves hrefs and holds them to the account's origin, the shared fHttp sends,
 * FromHttp judges the status, and Multistatus reads the XML answers. Syncing is layered:
 * SyncCollection calls Changes, which runs SyncRounds over SyncRound and falls back to Query or
 * List when the server gives no changes; Screen then filters what came back. Multiget and PutAll
 * send in groups, and Put is a PutAll of one item.
 */
#include "caldav/CalDavClient.h"

#include "caldav/DavNames_p.h"
#include "caldav/DavRequestBody.h"
#include "caldav/Multistatus.h"

#include <net/HttpClient.h>
#include <net/Url.h>
#include <net/XmlReader.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace {

using Kind = CalDavResult::Kind;

// A request's outcome as a result: the transport's failure, or what the HTTP status means.
CalDavResult FromHttp(status_t status, const HttpClient::Response& response, const std::string& what)
{
    // The HTTP code counts only once the transport succeeded. A transport status not listed here
    // is reported as a network failure.
    switch (status) {
    case B_OK:
        break;
    case B_BAD_VALUE:
        return CalDavResult::Failure(Kind::kBadInput, what + ": " + response.error);
    case B_NOT_ALLOWED:
        return CalDavResult::Failure(Kind::kNotAllowed, what + ": " + response.error);
    case B_INTERRUPTED:
        return CalDavResult::Failure(Kind::kCutShort, what + ": " + response.error, response.status);
    case B_BAD_DATA:
        return CalDavResult::Failure(Kind::kMalformed, what + ": " + response.error);
    case B_TIMED_OUT:
        return CalDavResult::Failure(Kind::kTimedOut, what + ": " + response.error);
    case B_CANCELED:
        return CalDavResult::Failure(Kind::kCanceled, what + ": " + response.error);
    case B_BUFFER_OVERFLOW:
        return CalDavResult::Failure(Kind::kTooLarge, what + ": " + response.error, response.status);
    default:
        return CalDavResult::Failure(Kind::kNetwork, what + ": " + response.error);
    }
    const int code = response.status;
    // Any 2xx passes here. Callers that need one particular code, such as 207 for a multistatus or
    // 201 for a new calendar, check it themselves afterwards.
    if (code / 100 == 2)
        return CalDavResult::Success();
    const std::string where = " (" + std::to_string(code) + " from " + Url::Display(response.url) + ")";
    // Single codes come before the classes below. So 410 counts as not found like 404, 503 falls
    // through to the server failure, and 409 ends in the last line as an unexpected answer.
    switch (code) {
    case 401:
        return CalDavResult::Failure(
            Kind::kUnauthorized, what + ": the server refused the user name or password" + where, code);
    case 403:
        return CalDavResult::Failure(Kind::kForbidden, what + ": the server does not allow it" + where, code);
    case 404:
    case 410:
        return CalDavResult::Failure(Kind::kNotFound, what + ": not on the server" + where, code);
    case 412:
        return CalDavResult::Failure(
            Kind::kPreconditionFailed, what + ": the item was changed on the server meanwhile" + where, code);
    default:
        break;
    }
    if (code / 100 == 5)
        return CalDavResult::Failure(Kind::kServerError, what + ": the server failed" + where, code);
    if (code / 100 == 3)
        return CalDavResult::Failure(Kind::kUnexpected, what + ": the server sent us elsewhere" + where, code);
    return CalDavResult::Failure(Kind::kUnexpected, what + ": unexpected answer" + where, code);
}

// A REPORT's answer read as a multistatus. The document holds what is needed then: the raw bytes go
// before the caller copies bodies out of it.
CalDavResult ReadMultistatus(
    status_t status, HttpClient::Response& response, const std::string& what, Multistatus* answer)
{
    CalDavResult result = FromHttp(status, response, what);
    if (!result.Ok())
        return result;
    // A plain 200, such as a web page from something that is no calendar server, is a success to
    // FromHttp but holds no multistatus, so it stops here before the parser sees it.
    if (response.status != 207)
        return CalDavResult::Failure(
            Kind::kUnexpected, what + ": the server answered " + std::to_string(response.status), response.status);
    result = answer->Parse(response.body, response.url);
    // Swapping with a temporary releases the string's memory as well; clear() may keep the
    // capacity. The URL and status in `response` stay usable for the caller.
    std::string().swap(response.body);
    return result;
}

// Builds the requests that carry an XML body. A negative depth leaves the Depth header out, as
// MakeCalendar needs; 0 asks about the resource itself and 1 about its direct members too.
HttpClient::Request DavRequest(const std::string& method, const std::string& url, int depth, std::string body)
{
    HttpClient::Request request;
    request.method = method;
    request.url = url;
    request.headers.push_back({ "Content-Type", "application/xml; charset=utf-8" });
    if (depth >= 0)
        request.headers.push_back({ "Depth", std::to_string(depth) });
    request.body = std::move(body);
    return request;
}

// What CollectionOf reads must be asked for here. Dropping supported-calendar-component-set, for
// one, would make each calendar look as if it took both tasks and events.
const std::vector<DavRequestBody::Property> kCollectionProperties = {
    { kDav, "resourcetype" },
    { kDav, "displayname" },
    { kDav, "sync-token" },
    { kCalDav, "supported-calendar-component-set" },
    { kCalendarServer, "getctag" },
};

// The collection properties, with or without those that stand for the state of every item.
std::vector<DavRequestBody::Property> CollectionProperties(bool tokens)
{
    std::vector<DavRequestBody::Property> properties;
    for (const auto& property : kCollectionProperties) {
        // Compares the text of the local names and not the namespaces, which is enough because no
        // two names in the list are alike.
        if (tokens
            || (std::string_view(property.second) != "sync-token" && std::string_view(property.second) != "getctag"))
            properties.push_back(property);
    }
    return properties;
}

// The types of a resource are the child elements of its resourcetype. A calendar normally carries
// DAV:collection beside its own mark, so IsCollection holds for it as well; the listings use that
// one to drop nested collections.
bool IsCalendar(const Multistatus::Response& response)
{
    const XmlElement* type = response.Property(kDav, "resourcetype");
    return type != nullptr && type->Child(kCalDav, "calendar") != nullptr;
}

bool IsCollection(const Multistatus::Response& response)
{
    const XmlElement* type = response.Property(kDav, "resourcetype");
    return type != nullptr && type->Child(kDav, "collection") != nullptr;
}

CalendarCollection CollectionOf(const Multistatus::Response& response)
{
    CalendarCollection collection;
    collection.href = response.href;
    collection.displayName = response.PropertyText(kDav, "displayname");
    collection.syncToken = response.PropertyText(kDav, "sync-token");
    collection.ctag = response.PropertyText(kCalendarServer, "getctag");
    const XmlElement* set = response.Property(kCalDav, "supported-calendar-component-set");
    // A server that does not name the component types accepts them all, so both flags are set.
    // When the set is there, a flag is turned on only by its own name: VEVENT alone turns on
    // events and leaves tasks at its initial value.
    if (set == nullptr) {
        collection.tasks = collection.events = true;
    } else {
        for (const XmlElement* component : set->ChildrenNamed(kCalDav, "comp")) {
            const std::string name = component->AttributeValue("name");
            collection.tasks = collection.tasks || name == "VTODO";
            collection.events = collection.events || name == "VEVENT";
        }
    }
    return collection;
}

// The href inside a property such as current-user-principal; empty when absent.
std::string HrefIn(const Multistatus::Response& response, const char* namespaceUri, const char* name)
{
    const XmlElement* property = response.Property(namespaceUri, name);
    const XmlElement* href = property != nullptr ? property->Child(kDav, "href") : nullptr;
    return href != nullptr ? href->TrimmedText() : std::string();
}

// Servers name the same collection with and without the final slash, so "/cal/work/" and
// "/cal/work" match. A lone "/" is kept, since trimming stops at one character. Nothing else is
// evened out: "/a%20b" and "/a b" are different paths.
bool SamePath(const std::string& a, const std::string& b)
{
    auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    return trimmed(a) == trimmed(b);
}

// The calendar-data of a listing's item, when it is there and holds a calendar; an item without it is
// fetched on its own.
const XmlElement* CalendarDataOf(const Multistatus::Response& item)
{
    const XmlElement* data = item.Property(kCalDav, "calendar-data");
    // Data without the opening line is treated as absent, so the item still goes into the listing
    // with its ETag but brings no body.
    if (data == nullptr || data->Text().find("BEGIN:VCALENDAR") == std::string::npos)
        return nullptr;
    return data;
}

// An ETag as it may go back to the server in If-Match: without control characters, which would end the
// header line and let the server write headers of its own into our requests.
bool UsableEtag(const std::string& etag)
{
    return std::none_of(etag.begin(), etag.end(), [](char c) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
        // thus below 0x20, and refuse ETags with non-ASCII characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// For ETags that come with a fetched or stored item. An empty one makes a later PutAll send
// "If-None-Match: *", so that upload cannot overwrite the item on the server.
std::string EtagOrNone(const std::string& etag)
{
    return UsableEtag(etag) ? etag : std::string();
}

// Sync-collection answers in parts are followed this many rounds at most; the data that comes with the
// listings is taken up to this many bytes in all (the rest is fetched in batches after).
constexpr int kMaxSyncRounds = 200;
// 256 << 20 is 268,435,456 bytes. SyncRounds tests the sum after adding a round's data, so the
// total can pass this by as much as one round brings.
constexpr size_t kMaxListedData = size_t(256) << 20;

// The failures of a listing with data after which the plain listing may still do: the server took
// the request otherwise than asked, or its answer was more than we take.
bool PlainListingMayDo(const CalDavResult& result)
{
    // The kinds left out, such as a refused password, a time-out, a cancel or a missing
    // collection, would meet the plain listing just the same, so trying it would only cost another
    // request.
    switch (result.kind) {
    case Kind::kTooLarge:
    case Kind::kForbidden:
    case Kind::kUnexpected:
    case Kind::kServerError:
    case Kind::kMalformed:
        return true;
    default:
        return false;
    }
}

} // namespace

// Sorts a failed sync-collection answer by what may still work. kToken: the body names the
// valid-sync-token precondition, and Changes starts over without a token. kRequest: a 400 without
// it, and SyncRounds asks again without the data. kReport: the server does not do this report, and
// Changes falls back to a listing. kNone: an ordinary failure, to be judged by its HTTP status.
CalDavClient::Refusal CalDavClient::RefusalOf(int code, const std::string& body)
{
    if (code == 403 || code == 409 || code == 400) {
        XmlElement error;
        if (XmlReader::Parse(body, &error) == B_OK && error.Is(kDav, "error")
            && error.Child(kDav, "valid-sync-token") != nullptr)
            return Refusal::kToken;
        // The body decides first, so a 400 that names the token is kToken. A 403 or 409 without
        // that element says nothing about syncing and stays an ordinary failure.
        return code == 400 ? Refusal::kRequest : Refusal::kNone;
    }
    return code == 501 || code == 405 || code == 415 ? Refusal::kReport : Refusal::kNone;
}

CalDavClient::CalDavClient(const Options& options)
    : fOptions(options)
{
    HttpClient::Options http;
    http.user = options.user;
    http.password = options.password;
    http.allowInsecure = options.allowInsecure;
    http.timeoutMs = options.timeoutMs;
    http.deadlineMs = options.deadlineMs;
    http.maxBodyBytes = options.maxAnswerBytes;
    fHttp = std::make_unique<HttpClient>(http);
    // Both are factors of loop steps: with a zero, Multiget's loops would never advance, nor would
    // PutAll's with a zero `parallel`.
    fOptions.multigetBatch = std::max<size_t>(fOptions.multigetBatch, 1);
    fOptions.parallel = std::max<size_t>(fOptions.parallel, 1);
}

CalDavClient::~CalDavClient() = default;

void CalDavClient::Cancel()
{
    fHttp->Cancel();
}

void CalDavClient::Stop()
{
    fHttp->Stop();
}

std::string CalDavClient::UrlOf(const std::string& href) const
{
    return Url::Resolve(fOptions.url, href);
}

// The uid is encoded as one path segment. For example "/cal/work" and "abc-1" give
// "/cal/work/abc-1.ics"; with the final slash already there the result is the same.
std::string CalDavClient::ItemHref(const std::string& collectionHref, const std::string& uid)
{
    std::string href = collectionHref;
    if (href.empty() || href.back() != '/')
        href += '/';
    return href + Url::EncodeSegment(uid) + ".ics";
}

// To be passed before an href is used in a request. Hrefs also come from server answers, and fHttp
// carries the account's user name and password, so one that leads to another origin must not be
// followed. `url` may be written even when the check fails; use it only on success.
CalDavResult CalDavClient::CheckHref(const std::string& href, std::string* url) const
{
    if (!Url::IsHttp(fOptions.url))
        return CalDavResult::Failure(Kind::kBadInput, "not an http or https address: " + Url::Display(fOptions.url));
    *url = UrlOf(href);
    if (url->empty())
        return CalDavResult::Failure(Kind::kBadInput, "not a usable href: " + href);
    if (!Url::SameOrigin(fOptions.url, *url))
        return CalDavResult::Failure(
            Kind::kNotAllowed, "the href " + Url::Display(*url) + " is on another server than the account's");
    return CalDavResult::Success();
}

// Hands back the raw body so that Discover can tell a request that failed from an answer that does
// not read. `answeredUrl` is the address the response came from, which may differ from the one
// asked; hrefs in the answer are relative to it. Both outputs are left alone on failure.
CalDavResult CalDavClient::PropfindRequest(
    const std::string& url, int depth, const std::string& body, std::string* answeredUrl, std::string* answer)
{
    HttpClient::Response response;
    const status_t status = fHttp->Send(DavRequest("PROPFIND", url, depth, body), &response);
    CalDavResult result = FromHttp(status, response, "PROPFIND " + Url::Display(url));
    if (!result.Ok())
        return result;
    if (response.status != 207)
        return CalDavResult::Failure(Kind::kUnexpected,
            "PROPFIND " + Url::Display(url) + ": the server answered " + std::to_string(response.status)
                + ", not a multistatus",
            response.status);
    *answeredUrl = response.url;
    *answer = std::move(response.body);
    return result;
}

CalDavResult CalDavClient::Propfind(
    const std::string& url, int depth, const std::string& body, std::string* answeredUrl, Multistatus* answer)
{
    std::string raw;
    CalDavResult result = PropfindRequest(url, depth, body, answeredUrl, &raw);
    return result.Ok() ? answer->Parse(raw, *answeredUrl) : result;
}

// Goes from the given address to the principal, from there to the calendar home, and lists the
// home's calendars; a step is skipped when an earlier answer already gave what it would find. With
// `tokens` false the calendars come without sync-token and ctag. `homeHref` may be null, and it
// stays empty when the search ends before a home is known.
CalDavResult CalDavClient::Discover(std::vector<CalendarCollection>* calendars, bool tokens, std::string* homeHref)
{
    calendars->clear();
    if (homeHref != nullptr)
        homeHref->clear();
    std::string start;
    CalDavResult result = CheckHref(fOptions.url, &start);
    if (!result.Ok())
        return result;

    auto properties = CollectionProperties(tokens);
    properties.push_back({ kDav, "current-user-principal" });
    properties.push_back({ kCalDav, "calendar-home-set" });
    const std::string startBody = DavRequestBody::Propfind(properties);
    std::string answeredUrl;
    std::string answer;
    Multistatus first;
    result = Propfind(start, 0, startBody, &answeredUrl, &first);
    std::string principal;
    std::string home;
    // The address that relative hrefs are resolved against. It must move along with each answer
    // that supplies an href; resolving against an older one could point to the wrong place.
    std::string base = answeredUrl;
    if (result.Ok()) {
        for (const Multistatus::Response& response : first.Responses()) {
            // The address given is itself a calendar: that one is the whole result, and its
            // siblings are not looked for.
            if (IsCalendar(response)) {
                calendars->push_back(CollectionOf(response));
                return result;
            }
            if (principal.empty())
                principal = HrefIn(response, kDav, "current-user-principal");
            if (home.empty())
                home = HrefIn(response, kCalDav, "calendar-home-set");
        }
    } else if (result.kind != Kind::kNotFound && result.kind != Kind::kUnexpected && result.kind != Kind::kForbidden) {
        // Not found, forbidden and unexpected answers are let through, since the address may be a
        // server's root that simply does not answer PROPFIND. Other failures, such as a refused
        // password or a time-out, end the search.
        return result;
    }
    if (principal.empty() && home.empty()) {
        // RFC 6764: a server root without the property may know the way from its well-known address.
        const std::string wellKnown = Url::Resolve(start, "/.well-known/caldav");
        CalDavResult known = PropfindRequest(wellKnown, 0, startBody, &answeredUrl, &answer);
        // When both requests fail, the first failure is reported, since it concerns the address
        // the account was given. If the first one succeeded but named no principal, the answer is
        // that there is no account here.
        if (!known.Ok())
            return result.Ok() ? CalDavResult::Failure(
                       Kind::kNotFound, "no CalDAV account at " + Url::Display(start) + " (no current-user-principal)")
                               : result;
        Multistatus status;
        known = status.Parse(answer, answeredUrl);
        if (!known.Ok())
            return known;
        // Well-known addresses usually redirect, so hrefs in this answer belong to where it came
        // from and not to the address asked.
        base = answeredUrl;
        for (const Multistatus::Response& response : status.Responses()) {
            if (principal.empty())
                principal = HrefIn(response, kDav, "current-user-principal");
            if (home.empty())
                home = HrefIn(response, kCalDav, "calendar-home-set");
        }
        if (principal.empty() && home.empty())
            return CalDavResult::Failure(
                Kind::kNotFound, "no CalDAV account at " + Url::Display(start) + " (no current-user-principal)");
    }
    if (home.empty()) {
        std::string principalUrl;
        // The principal comes from the server's answer, so it goes through the origin check like
        // any other href, after being resolved against the address that named it.
        result = CheckHref(Url::Resolve(base, principal), &principalUrl);
        if (!result.Ok())
            return result;
        Multistatus homes;
        result = Propfind(
            principalUrl, 0, DavRequestBody::Propfind({ { kCalDav, "calendar-home-set" } }), &answeredUrl, &homes);
        if (!result.Ok())
            return result;
        base = answeredUrl;
        // The first home found is the one used; further ones in the answer are passed over.
        for (const Multistatus::Response& response : homes.Responses()) {
            if (home.empty())
                home = HrefIn(response, kCalDav, "calendar-home-set");
        }
        if (home.empty())
            return CalDavResult::Failure(
                Kind::kNotFound, "the principal " + Url::Display(principalUrl) + " names no calendar-home-set");
    }
    std::string homeUrl;
    result = CheckHref(Url::Resolve(base, home), &homeUrl);
    if (!result.Ok())
        return result;
    if (homeHref != nullptr) {
        *homeHref = Url::Path(homeUrl);
        // The final slash is ensured so that a new calendar's name can be appended directly.
        if (homeHref->empty() || homeHref->back() != '/')
            *homeHref += '/';
    }
    Multistatus collections;
    // Depth 1 returns the home itself along with its direct members. IsCalendar below drops the
    // home, unless it is a calendar too, and other folders such as address books.
    result = Propfind(homeUrl, 1, DavRequestBody::Propfind(CollectionProperties(tokens)), &answeredUrl, &collections);
    if (!result.Ok())
        return result;
    for (const Multistatus::Response& response : collections.Responses()) {
        if (!IsCalendar(response))
            continue;
        CalendarCollection collection = CollectionOf(response);
        // A calendar that takes neither tasks nor events, for instance one for journal entries,
        // has nothing to sync and is left out.
        if (collection.tasks || collection.events)
            calendars->push_back(std::move(collection));
    }
    // Servers may answer in any order; sorting by href makes repeated calls comparable.
    std::sort(calendars->begin(), calendars->end(),
        [](const CalendarCollection& a, const CalendarCollection& b) { return a.href < b.href; });
    return result;
}

CalDavResult CalDavClient::MakeCalendar(
    const std::string& href, const std::string& displayName, bool tasks, bool events)
{
    std::string url;
    CalDavResult result = CheckHref(href, &url);
    if (!result.Ok())
        return result;
    HttpClient::Response response;
    const status_t status = fHttp->Send(
        DavRequest("MKCALENDAR", url, -1, DavRequestBody::MakeCalendar(displayName, tasks, events)), &response);
    result = FromHttp(status, response, "MKCALENDAR " + Url::Display(url));
    // MKCALENDAR answers 201 when the calendar was made. Another 2xx passes FromHttp, but does not
    // show that the calendar exists.
    if (result.Ok() && response.status != 201)
        return CalDavResult::Failure(Kind::kUnexpected,
            "MKCALENDAR " + Url::Display(url) + ": the server answered " + std::to_string(response.status),
            response.status);
    return result;
}

// Asks with the tokens included, as Changes needs the sync-token from here. `collection` is
// written only on success.
CalDavResult CalDavClient::Describe(const std::string& collectionHref, CalendarCollection* collection)
{
    std::string url;
    CalDavResult result = CheckHref(collectionHref, &url);
    if (!result.Ok())
        return result;
    std::string answeredUrl;
    Multistatus status;
    result = Propfind(url, 0, DavRequestBody::Propfind(kCollectionProperties), &answeredUrl, &status);
    if (!result.Ok())
        return result;
    for (const Multistatus::Response& response : status.Responses()) {
        // Compared with the path that answered, not the one asked, because a redirect may have
        // changed it. Responses for other resources are ignored.
        if (SamePath(response.href, Url::Path(answeredUrl))) {
            if (!IsCalendar(response))
                return CalDavResult::Failure(Kind::kUnexpected, Url::Display(url) + " is not a calendar collection");
            *collection = CollectionOf(response);
            return result;
        }
    }
    return CalDavResult::Failure(
        Kind::kUnexpected, "PROPFIND " + Url::Display(url) + ": the answer does not name the collection");
}

// Lists names and ETags without bodies. The ETags are passed on as the server sent them; Screen
// checks them for a sync, and PutAll and Delete check again before sending one.
CalDavResult CalDavClient::List(const std::string& collectionHref, std::vector<ResourceState>* items)
{
    items->clear();
    std::string url;
    CalDavResult result = CheckHref(collectionHref, &url);
    if (!result.Ok())
        return result;
    std::string answeredUrl;
    Multistatus status;
    result = Propfind(
        url, 1, DavRequestBody::Propfind({ { kDav, "resourcetype" }, { kDav, "getetag" } }), &answeredUrl, &status);
    if (!result.Ok())
        return result;
    const std::string self = Url::Path(answeredUrl);
    for (const Multistatus::Response& response : status.Responses()) {
        // A depth 1 answer names the collection itself as well, which is no item of its own. A 4xx
        // on a single response means that this resource could not be given, though the request as
        // a whole succeeded.
        if (SamePath(response.href, self) || IsCollection(response) || response.status / 100 == 4)
            continue;
        items->push_back({ response.href, response.PropertyText(kDav, "getetag") });
    }
    std::sort(
        items->begin(), items->end(), [](const ResourceState& a, const ResourceState& b) { return a.href < b.href; });
    return result;
}

// The listing and the data in one request. `items` gets each item and `bodies` only those whose
// data came along, so a caller must fetch the rest. Both are sorted by href, and on failure both
// are empty.
CalDavResult CalDavClient::Query(
    const std::string& collectionHref, std::vector<ResourceState>* items, std::vector<CalendarResource>* bodies)
{
    items->clear();
    bodies->clear();
    std::string url;
    CalDavResult result = CheckHref(collectionHref, &url);
    if (!result.Ok())
        return result;
    HttpClient::Response response;
    const status_t status = fHttp->Send(DavRequest("REPORT", url, 1, DavRequestBody::CalendarQuery()), &response);
    const std::string what = "calendar-query REPORT " + Url::Display(url);
    Multistatus answer;
    result = ReadMultistatus(status, response, what, &answer);
    if (!result.Ok())
        return result;
    // ReadMultistatus gave up the response's body but not its URL, which is still needed here.
    const std::string self = Url::Path(response.url);
    for (const Multistatus::Response& item : answer.Responses()) {
        if (SamePath(item.href, self) || IsCollection(item) || item.status / 100 == 4)
            continue;
        items->push_back({ item.href, item.PropertyText(kDav, "getetag") });
        if (const XmlElement* data = CalendarDataOf(item))
            bodies->push_back({ item.href, items->back().etag, data->Text() });
    }
    auto byHref = [](const auto& a, const auto& b) { return a.href < b.href; };
    std::sort(items->begin(), items->end(), byHref);
    std::sort(bodies->begin(), bodies->end(), byHref);
    return result;
}

// One request and its answer. Whatever the refusal, the result's kind is kInvalidSyncToken, and
// `refusal` tells the cases apart; it is reset on entry, so after a retry it describes the latest
// request. `changes` is appended to, so callers pass a fresh one.
CalDavResult CalDavClient::SyncRound(const std::string& collectionHref, const std::string& token, bool withData,
    SyncChanges* changes, bool* truncated, Refusal* refusal)
{
    *truncated = false;
    *refusal = Refusal::kNone;
    std::string url;
    CalDavResult result = CheckHref(collectionHref, &url);
    if (!result.Ok())
        return result;
    HttpClient::Response response;
    const status_t status
        = fHttp->Send(DavRequest("REPORT", url, 0, DavRequestBody::SyncCollection(token, withData)), &response);
    const std::string what = "sync-collection REPORT " + Url::Display(url);
    // A 401 is kept out so that it is reported as a refused password and not as a syncing problem.
    // With kNone the code falls through to ReadMultistatus, where a 503, for example, becomes a
    // server failure.
    if (status == B_OK && response.status != 207 && response.status != 401) {
        const Refusal why = RefusalOf(response.status, response.body);
        *refusal = why;
        if (why != Refusal::kNone)
            return CalDavResult::Failure(Kind::kInvalidSyncToken,
                what
                    + (why == Refusal::kToken ? ": the server does not know the token"
                                              : ": the server cannot give changes since the token"),
                response.status);
    }
    Multistatus answer;
    result = ReadMultistatus(status, response, what, &answer);
    if (!result.Ok())
        return result;
    // Without a new token the next sync would have nothing to start from, so the report is treated
    // as unsupported and Changes uses a listing instead.
    if (answer.SyncToken().empty()) {
        *refusal = Refusal::kReport;
        return CalDavResult::Failure(Kind::kInvalidSyncToken, what + ": the answer holds no sync-token");
    }
    changes->token = answer.SyncToken();
    const std::string self = Url::Path(response.url);
    for (const Multistatus::Response& item : answer.Responses()) {
        if (SamePath(item.href, self)) {
            // RFC 6578 3.6: the collection itself with 507 means more changes wait for the new token.
            if (item.status == 507)
                *truncated = true;
            continue;
        }
        // A removed item carries 404 or 410 itself. A changed one has a 2xx, or no status of its
        // own (0) when its properties carry theirs. An item with another status is passed over and
        // counts as neither.
        if (item.status == 404 || item.status == 410) {
            changes->removed.push_back(item.href);
        } else if (item.status / 100 == 2 || item.status == 0) {
            if (IsCollection(item))
                continue;
            changes->changed.push_back({ item.href, item.PropertyText(kDav, "getetag") });
            // Bodies are added in the order of `changed`, with gaps where no data came. SyncRounds
            // pairs the two lists by walking them together and depends on this order.
            if (const XmlElement* data = CalendarDataOf(item))
                changes->bodies.push_back({ item.href, changes->changed.back().etag, data->Text() });
        }
    }
    return result;
}

// Repeats SyncRound while the server says more is waiting, each time from the token the last round
// gave, and merges the parts by href. The latest word on an item wins: changed in round 1 and
// removed in round 2 is reported as removed only. On success `changes` holds the merged whole with
// the last token.
CalDavResult CalDavClient::SyncRounds(
    const std::string& collectionHref, const std::string& token, SyncChanges* changes, Refusal* refusal)
{
    *changes = SyncChanges();
    struct Seen {
        bool removed = false;
        std::string etag;
        std::optional<std::string> data;
    };
    // href -> what the last round that named it said.
    std::map<std::string, Seen> merged;
    std::string current = token;
    bool withData = fOptions.dataWithListing;
    size_t listedData = 0;
    CalDavResult result;
    for (int round = 0;; round++) {
        // Rounds 0 to 199 are sent; reaching 200 means that the last of them was still cut short.
        // Failing here keeps a server that never finishes from holding the sync forever.
        if (round == kMaxSyncRounds)
            return CalDavResult::Failure(Kind::kUnexpected,
                "sync-collection REPORT " + Url::Display(UrlOf(collectionHref)) + ": the server cut its changes into "
                    + std::to_string(kMaxSyncRounds) + " parts and gave more still; the sync stops there");
        SyncChanges part;
        bool truncated = false;
        result = SyncRound(collectionHref, current, withData, &part, &truncated, refusal);
        // A server that will not give the data with the changes, more of it than we take, or data that
        // does not read (an item that is not UTF-8 spoils the whole answer): the changes alone, and the
        // data fetched after, item by item where need be.
        if (withData
            && (result.kind == Kind::kTooLarge || result.kind == Kind::kMalformed
                || (result.kind == Kind::kInvalidSyncToken && *refusal == Refusal::kRequest))) {
            // Stays off for the rounds that follow too, so the refused form of the request is not
            // tried again in this run.
            withData = false;
            part = SyncChanges();
            result = SyncRound(collectionHref, current, withData, &part, &truncated, refusal);
        }
        if (!result.Ok())
            return result;
        // Removals go in before changes, so an href that one round names in both lists ends as
        // changed.
        for (const std::string& href : part.removed)
            merged[href] = Seen { true, std::string(), std::nullopt };
        size_t body = 0;
        for (ResourceState& item : part.changed) {
            Seen seen { false, std::move(item.etag), std::nullopt };
            // Walks `bodies` along with `changed`. With changed a, b, c and bodies a, c the index
            // moves from 0 to 1 at a, stays at b, which gets no data, and moves to 2 at c.
            if (body < part.bodies.size() && part.bodies[body].href == item.href) {
                listedData += part.bodies[body].data.size();
                seen.data = std::move(part.bodies[body++].data);
            }
            merged[item.href] = std::move(seen);
        }
        // Past what we keep of the listings' data: the later parts name the changes only.
        if (listedData > kMaxListedData)
            withData = false;
        // An answer that is cut short but repeats the token would bring the same part again and
        // again, so the loop ends there.
        const bool progressed = part.token != current;
        current = part.token;
        if (!truncated || !progressed)
            break;
    }
    changes->token = current;
    // An empty token asks for everything, so the result is the full state of the collection and
    // not a difference.
    changes->complete = token.empty();
    for (auto& [href, seen] : merged) {
        if (seen.removed) {
            // In a full listing there is nothing earlier that an item could have been removed
            // from, so removals are reported only against a token.
            if (!token.empty())
                changes->removed.push_back(href);
            continue;
        }
        // The ETag is copied here and moved into the body below; the other way round, the entry in
        // `changed` would lose it. The map's order leaves both lists sorted by href.
        changes->changed.push_back({ href, seen.etag });
        if (seen.data.has_value())
            changes->bodies.push_back({ href, std::move(seen.etag), std::move(*seen.data) });
    }
    return result;
}

// The entry point for a sync: what Changes found is passed on only after Screen has filtered it. A
// failed result is returned unfiltered and its `changes` should not be used.
CalDavResult CalDavClient::SyncCollection(
    const std::string& collectionHref, const std::string& token, SyncChanges* changes)
{
    CalDavResult result = Changes(collectionHref, token, changes);
    if (result.Ok())
        Screen(collectionHref, changes);
    return result;
}

// Keeps what lies directly in the collection and has an ETag that can be sent back. An item
// outside is noted in `problems` only; one inside with an unusable ETag also goes into `withheld`,
// so a caller can tell it from an item the server no longer has.
void CalDavClient::Screen(const std::string& collectionHref, SyncChanges* changes) const
{
    std::string collection = Url::Path(UrlOf(collectionHref));
    // The slash keeps a neighbour with a longer name out: "/cal/work2/a.ics" begins with
    // "/cal/work" but not with "/cal/work/".
    if (collection.empty() || collection.back() != '/')
        collection += '/';
    // An item of the collection is a name right inside it.
    auto inside = [&](const std::string& href) {
        // For "/cal/work/", "/cal/work/a.ics" is inside. "/cal/work/" fails the length test, and
        // "/cal/work/sub/a.ics" has a further slash after the prefix.
        return href.size() > collection.size() && href.compare(0, collection.size(), collection) == 0
            && href.find('/', collection.size()) == std::string::npos;
    };
    const std::string where = Url::Display(UrlOf(collection));
    std::set<std::string> taken;
    std::vector<ResourceState> changed;
    for (ResourceState& item : changes->changed) {
        if (!inside(item.href)) {
            changes->problems.push_back(
                Url::Display(UrlOf(item.href)) + ": the server lists it in " + where + ", where it is not; left alone");
        } else if (!UsableEtag(item.etag)) {
            changes->withheld.push_back(item.href);
            changes->problems.push_back(
                Url::Display(UrlOf(item.href)) + ": its ETag holds control characters; left alone");
        } else {
            taken.insert(item.href);
            changed.push_back(std::move(item));
        }
    }
    changes->changed.swap(changed);
    // Needs `taken` complete, so it comes after the loop: a body whose item was dropped must go
    // with it. Removals are held to the same place, so an href elsewhere cannot report an item as
    // gone.
    std::erase_if(changes->bodies, [&](const CalendarResource& body) { return taken.count(body.href) == 0; });
    std::erase_if(changes->removed, [&](const std::string& href) { return !inside(href); });
}

// Tries the cheapest way first: changes since the token, then the full state through the same
// report, then a listing. The last two set `complete`, which tells the caller that the result is
// the whole collection.
CalDavResult CalDavClient::Changes(const std::string& collectionHref, const std::string& token, SyncChanges* changes)
{
    Refusal refusal = Refusal::kNone;
    CalDavResult result = SyncRounds(collectionHref, token, changes, &refusal);
    // A token the server forgot: everything since nothing, with a new token, in the same one request.
    if (result.kind == Kind::kInvalidSyncToken && refusal == Refusal::kToken && !token.empty())
        result = SyncRounds(collectionHref, std::string(), changes, &refusal);
    // Success and ordinary failures leave here. What goes on is a refusal that still stands, so
    // the server has to be asked without sync-collection.
    if (result.kind != Kind::kInvalidSyncToken || refusal == Refusal::kNone)
        return result;

    // No changes to be had: the token first, the listing after, so that a change in between shows
    // again next time and none is missed.
    CalendarCollection collection;
    // A failure here does not stop the sync. The token then stays empty, and the next sync will
    // ask for everything again.
    const bool described = Describe(collectionHref, &collection).Ok();
    std::vector<ResourceState> items;
    std::vector<CalendarResource> bodies;
    CalDavResult listing;
    bool plain = !fOptions.dataWithListing;
    if (!plain) {
        listing = Query(collectionHref, &items, &bodies);
        // After a failed query the plain listing is tried only for failures it could avoid; others
        // are returned below as they are.
        plain = !listing.Ok() && PlainListingMayDo(listing);
    }
    if (plain) {
        bodies.clear();
        listing = List(collectionHref, &items);
    }
    if (!listing.Ok())
        return listing;
    *changes = SyncChanges();
    changes->changed = std::move(items);
    changes->bodies = std::move(bodies);
    changes->complete = true;
    if (described)
        changes->token = collection.syncToken;
    return listing;
}

// On success each href asked for ends up in `found`, `missing` or `unreadable`, the first two in
// the order asked. They are filled at the very end, so after a failure both are empty. With a null
// `unreadable`, an answer that does not read fails the whole call.
CalDavResult CalDavClient::Multiget(const std::string& collectionHref, const std::vector<std::string>& hrefs,
    std::vector<CalendarResource>* found, std::vector<std::string>* missing,
    std::vector<std::pair<std::string, std::string>>* unreadable)
{
    found->clear();
    missing->clear();
    if (unreadable != nullptr)
        unreadable->clear();
    std::string url;
    CalDavResult result = CheckHref(collectionHref, &url);
    if (!result.Ok())
        return result;
    std::vector<std::string> paths;
    // All hrefs are checked before anything is sent, and one bad href fails the call. Their paths
    // are kept because the answers are matched to them by path.
    for (const std::string& href : hrefs) {
        std::string itemUrl;
        result = CheckHref(href, &itemUrl);
        if (!result.Ok())
            return result;
        paths.push_back(Url::Path(itemUrl));
    }
    std::map<std::string, CalendarResource> got;
    const size_t batch = fOptions.multigetBatch;
    // Each turn sends up to `parallel` requests of `batch` items. With batch 50, parallel 4 and
    // 230 paths, the first turn starts requests at 0, 50, 100 and 150; the second, with first at
    // 200, sends a single one for the remaining 30.
    for (size_t first = 0; first < paths.size(); first += batch * fOptions.parallel) {
        std::vector<HttpClient::Request> requests;
        std::vector<size_t> starts;
        for (size_t start = first; start < paths.size() && start < first + batch * fOptions.parallel; start += batch) {
            // Remembers where each request's items begin, so that a batch whose answer does not
            // read can be taken apart again.
            starts.push_back(start);
            const auto begin = paths.begin() + static_cast<std::ptrdiff_t>(start);
            const auto end = paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), start + batch));
            requests.push_back(DavRequest("REPORT", url, 1, DavRequestBody::CalendarMultiget({ begin, end })));
        }
        std::vector<HttpClient::Response> responses;
        std::vector<status_t> statuses;
        fHttp->SendAll(requests, &responses, &statuses);
        for (size_t i = 0; i < responses.size(); i++) {
            Multistatus answer;
            result
                = ReadMultistatus(statuses[i], responses[i], "calendar-multiget REPORT " + Url::Display(url), &answer);
            if (!result.Ok() && result.kind == Kind::kMalformed && unreadable != nullptr) {
                // One item that does not read spoils its batch: the batch's items one by one.
                for (size_t p = starts[i]; p < paths.size() && p < starts[i] + batch; p++) {
                    CalendarResource resource;
                    CalDavResult one = Get(paths[p], &resource);
                    // Failures that concern the item alone go to `unreadable`. An item not found
                    // is left for the final loop, which puts it in `missing`. Anything else, such
                    // as a lost connection or a cancel, would hit the other items too and ends the
                    // call.
                    if (one.Ok())
                        got[paths[p]] = std::move(resource);
                    else if (one.kind == Kind::kMalformed || one.kind == Kind::kCutShort || one.kind == Kind::kTooLarge
                        || one.kind == Kind::kUnexpected || one.kind == Kind::kForbidden)
                        unreadable->push_back({ paths[p], one.message });
                    else if (one.kind != Kind::kNotFound)
                        return one;
                }
                continue;
            }
            if (!result.Ok())
                return result;
            for (const Multistatus::Response& item : answer.Responses()) {
                const XmlElement* data = item.Property(kCalDav, "calendar-data");
                // An item the server no longer has comes back without data; leaving it out of
                // `got` makes it missing below.
                if (data == nullptr)
                    continue;
                // Items that were not asked for may land here as well, but the final loop looks up
                // only the paths asked for, so they go no further.
                got[item.href] = { item.href, EtagOrNone(item.PropertyText(kDav, "getetag")), data->Text() };
            }
        }
    }
    // Keeps the items already in `unreadable` from being reported as missing too: they exist on
    // the server but could not be read.
    std::set<std::string> spoiled;
    if (unreadable != nullptr) {
        for (const auto& [path, why] : *unreadable)
            spoiled.insert(path);
    }
    for (const std::string& path : paths) {
        auto it = got.find(path);
        // Copied and not moved, so an href asked for twice is found twice.
        if (it != got.end())
            found->push_back(it->second);
        else if (spoiled.count(path) == 0)
            missing->push_back(path);
    }
    return CalDavResult::Success();
}

// Multiget relies on this to tell one bad item from its neighbours. `resource` is written only
// once the calendar is known to be whole.
CalDavResult CalDavClient::Get(const std::string& href, CalendarResource* resource)
{
    std::string url;
    CalDavResult result = CheckHref(href, &url);
    if (!result.Ok())
        return result;
    HttpClient::Request request;
    request.method = "GET";
    request.url = url;
    request.headers.push_back({ "Accept", "text/calendar" });
    HttpClient::Response response;
    const status_t status = fHttp->Send(request, &response);
    result = FromHttp(status, response, "GET " + Url::Display(url));
    if (!result.Ok())
        return result;
    // A body cut short can pass for whole at the HTTP level (see HttpClient): a calendar ends so.
    const size_t end = response.body.find_last_not_of(" \t\r\n");
    // "END:VCALENDAR" has 13 characters, so it starts 12 before the last non-blank one. In a
    // 100-byte body that ends with a line break of two bytes, `end` is 97 and the text is compared
    // from 85. The test for less than 12 keeps the subtraction from wrapping around.
    if (end == std::string::npos || end < 12 || response.body.compare(end - 12, 13, "END:VCALENDAR") != 0)
        return CalDavResult::Failure(
            Kind::kCutShort, "GET " + Url::Display(url) + ": the calendar in the answer is not whole", response.status);
    *resource = { Url::Path(url), EtagOrNone(response.HeaderValue("etag")), std::move(response.body) };
    return result;
}

// PutAll gives one result for each upload, so index 0 exists even when nothing was sent. `etag`
// comes back empty on failure, or when the server gave none that can be used.
CalDavResult CalDavClient::Put(const Upload& upload, std::string* etag)
{
    std::vector<UploadResult> results;
    PutAll({ upload }, &results);
    *etag = results[0].etag;
    return results[0].result;
}

// `results` matches `uploads` index by index, and one upload's failure does not hold up the
// others. Uploads that fail the checks get their result at once and are not sent.
void CalDavClient::PutAll(const std::vector<Upload>& uploads, std::vector<UploadResult>* results)
{
    results->assign(uploads.size(), UploadResult());
    std::vector<HttpClient::Request> requests;
    // Leads from a request back to its upload, as the two counts differ once an upload is refused.
    // With uploads 0, 1, 2 and 1 refused, `slots` is 0, 2, and the answer to request 1 belongs to
    // result 2.
    std::vector<size_t> slots;
    for (size_t i = 0; i < uploads.size(); i++) {
        std::string url;
        CalDavResult result = CheckHref(uploads[i].href, &url);
        if (result.Ok() && !UsableEtag(uploads[i].etag))
            result = CalDavResult::Failure(
                Kind::kBadInput, "PUT " + Url::Display(url) + ": the item's ETag holds control characters: not sent");
        if (!result.Ok()) {
            (*results)[i].result = result;
            continue;
        }
        HttpClient::Request request;
        request.method = "PUT";
        request.url = url;
        request.headers.push_back({ "Content-Type", "text/calendar; charset=utf-8" });
        // No ETag means a new item: the server must refuse if the name is taken. With one, the
        // server must refuse unless it still holds that version, so a change made there meanwhile
        // is not overwritten.
        if (uploads[i].etag.empty())
            request.headers.push_back({ "If-None-Match", "*" });
        else
            request.headers.push_back({ "If-Match", uploads[i].etag });
        request.body = uploads[i].data;
        requests.push_back(std::move(request));
        slots.push_back(i);
    }
    // A few at a time: the server sees at most `parallel` connections of ours.
    const size_t step = fOptions.parallel * 4;
    // Each group is copied out and answered before the next begins, so the answers of one group at
    // a time are held. With `parallel` at 4 a group has 16 requests.
    for (size_t first = 0; first < requests.size(); first += step) {
        const size_t end = std::min(requests.size(), first + step);
        std::vector<HttpClient::Request> part(requests.begin() + first, requests.begin() + end);
        std::vector<HttpClient::Response> responses;
        std::vector<status_t> statuses;
        fHttp->SendAll(part, &responses, &statuses);
        for (size_t i = 0; i < part.size(); i++) {
            UploadResult& slot = (*results)[slots[first + i]];
            const Upload& upload = uploads[slots[first + i]];
            slot.result = FromHttp(statuses[i], responses[i], "PUT " + Url::Display(part[i].url));
            // FromHttp words a 412 as a change on the server. For a new item the failed condition
            // was "If-None-Match: *", which means that the name is already in use, so the message
            // is replaced and the kind kept.
            if (slot.result.kind == Kind::kPreconditionFailed && upload.etag.empty())
                slot.result.message
                    = "PUT " + Url::Display(part[i].url) + ": an item of that name exists on the server already";
            if (slot.result.Ok())
                slot.etag = EtagOrNone(responses[i].HeaderValue("etag"));
        }
    }
}

// An item already gone comes back as kNotFound, and it is for the caller to decide whether that
// counts as done.
CalDavResult CalDavClient::Delete(const std::string& href, const std::string& etag)
{
    std::string url;
    CalDavResult result = CheckHref(href, &url);
    if (!result.Ok())
        return result;
    HttpClient::Request request;
    request.method = "DELETE";
    request.url = url;
    if (!UsableEtag(etag))
        return CalDavResult::Failure(
            Kind::kBadInput, "DELETE " + Url::Display(url) + ": the item's ETag holds control characters: not sent");
    // With an ETag the delete applies only to the version the caller knows, and a changed item
    // gives kPreconditionFailed. Without one the request carries no condition and removes whatever
    // is there.
    if (!etag.empty())
        request.headers.push_back({ "If-Match", etag });
    HttpClient::Response response;
    const status_t status = fHttp->Send(request, &response);
    return FromHttp(status, response, "DELETE " + Url::Display(url));
}
