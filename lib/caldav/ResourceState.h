#pragma once

#include <string>

// An item of a collection by its href (a path, percent-encoded as Url::Path gives it) and ETag (as
// the server sent it, quotes included: an opaque token to send back in If-Match).
struct ResourceState {
    std::string href;
    std::string etag;

    bool operator==(const ResourceState&) const = default;
};
