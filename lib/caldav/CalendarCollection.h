#pragma once

#include <string>

// A calendar collection as discovery finds it. href is the collection's path on the server, ending
// in "/", percent-encoded as Url::Path gives it.
struct CalendarCollection {
    std::string href;
    std::string displayName;
    // Which components it takes (both when the server does not say: RFC 4791 then allows any).
    bool tasks = false;
    bool events = false;
    // Empty when the server has none: changes are then found by comparing ETags.
    std::string syncToken;
    // The CalendarServer getctag, a token of the whole collection's state; empty when absent.
    std::string ctag;
};
