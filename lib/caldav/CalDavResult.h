#pragma once

#include <string>

// What a CalDAV request came to: Ok, or the kind of failure with the HTTP status (0 when no answer
// came) and a message in words a user understands, never holding a password.
struct CalDavResult {
    enum class Kind {
        kOk,
        kUnauthorized, // 401: the user name or password was refused
        kForbidden, // 403: not allowed to this user
        kNotFound, // 404 or 410: no such collection or item (any more)
        kPreconditionFailed, // 412: the item changed meanwhile (If-Match) or exists already (If-None-Match)
        kInvalidSyncToken, // the server no longer knows the sync-token; a full listing is needed
        kServerError, // 5xx
        kUnexpected, // another status, or an answer that lacks what the request asked for
        kNetwork, // no connection, the host unknown, or closed before an answer began
        kCutShort, // the answer began but broke off
        kMalformed, // not HTTP, or not the XML the protocol wants
        kTimedOut, // nothing came in time
        kNotAllowed, // plain http to a host that is not loopback, an untrusted certificate, or an
                     // href on another server
        kBadInput, // the caller's address or arguments are not usable
        kTooLarge, // the answer is larger than the client takes
        kCanceled, // Cancel ended it
    };

    Kind kind = Kind::kOk;
    int httpStatus = 0;
    std::string message;

    bool Ok() const { return kind == Kind::kOk; }

    static CalDavResult Success() { return {}; }
    static CalDavResult Failure(Kind kind, std::string message, int httpStatus = 0)
    {
        return { kind, httpStatus, std::move(message) };
    }
    // The kind's name ("precondition failed"), for logs and tests.
    static const char* KindName(Kind kind);
};
