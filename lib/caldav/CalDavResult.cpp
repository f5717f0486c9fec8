/*
 * Maps the kind of a CalDAV result to a short English phrase, by one switch that keeps no state.
 */
#include "CalDavResult.h"

// Returns string literals, which last for the whole program: the caller may keep the pointer and
// must not free it.
const char* CalDavResult::KindName(Kind kind)
{
    // Without a default label, compilers that check switches over enums can warn here when a new
    // Kind has no case.
    switch (kind) {
    case Kind::kOk:
        return "ok";
    case Kind::kUnauthorized:
        return "unauthorized";
    case Kind::kForbidden:
        return "forbidden";
    case Kind::kNotFound:
        return "not found";
    case Kind::kPreconditionFailed:
        return "precondition failed";
    case Kind::kInvalidSyncToken:
        return "invalid sync-token";
    case Kind::kServerError:
        return "server error";
    case Kind::kUnexpected:
        return "unexpected answer";
    case Kind::kNetwork:
        return "network";
    case Kind::kCutShort:
        return "cut short";
    case Kind::kMalformed:
        return "malformed";
    case Kind::kTimedOut:
        return "timed out";
    case Kind::kNotAllowed:
        return "not allowed";
    case Kind::kBadInput:
        return "bad input";
    case Kind::kTooLarge:
        return "too large";
    case Kind::kCanceled:
        return "canceled";
    }
    // Reached only by a value without a case above, such as an integer cast to Kind, so the result
    // is never null.
    return "?";
}
