#pragma once

#include <string>

// Addresses as the HTTP client and its callers use them: absolute http and https URLs, and hrefs
// (what a server names a resource by: a path, or a whole URL). Texts are UTF-8; paths are kept
// percent-encoded, the way servers send them. Thread-safe: functions of their arguments only.
class Url {
public:
    // Whether text is an absolute http or https URL with a host.
    static bool IsHttp(const std::string& text);
    // reference (a path, a relative or an absolute URL) read against base; empty when either is
    // not an address.
    static std::string Resolve(const std::string& base, const std::string& reference);
    // The path of a URL or href, percent-encoded the one way (so that two spellings of the same
    // path compare equal); "/" for an empty path; empty when text is not an address, or when the path
    // begins with "//" (which, read again as a reference, would name another host).
    static std::string Path(const std::string& text);
    // Scheme, host and port alike (a missing port taken as the scheme's).
    static bool SameOrigin(const std::string& a, const std::string& b);
    // The host is 127.0.0.0/8, ::1 or "localhost".
    static bool IsLoopback(const std::string& url);
    // Whether the URL carries a user name or password of its own.
    static bool HasCredentials(const std::string& url);
    // The URL without user name, password, query or fragment: what messages may show.
    static std::string Display(const std::string& url);
    // name as one path segment, percent-encoded ("a b/c" gives "a%20b%2Fc").
    static std::string EncodeSegment(const std::string& name);
    // The last segment of a path or href, decoded; empty for a collection's "/".
    static std::string LastSegment(const std::string& href);
};
