#pragma once

#include <support/SupportDefs.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An HTTP client for the requests of one account: WebDAV methods (PROPFIND, REPORT, ...) as well as
// GET, PUT and DELETE, with the caller's headers and body.
//
// - Blocking, and usable from any thread, with or without an event loop of the caller's own: the
//   network runs on one thread of the kit's (see NetThread_p.h), and Send waits for it. Several
//   threads may Send at once; SendAll sends a batch over several connections and waits for them all.
//   The object itself is built and destroyed by one thread, while no Send of it runs.
// - https checks the server's certificate against the system's store; an untrusted one fails the
//   request. Plain http goes only to loopback addresses, unless allowInsecure says otherwise.
// - The user and password go in a Basic Authorization header of every request (so a server that
//   answers 401 has refused them). Neither is ever logged nor written into a message; a URL that holds
//   credentials of its own is refused.
// - Answers are asked for uncompressed (Accept-Encoding: identity), whatever the caller's headers:
//   Qt reads a compressed body that does not inflate as an empty one, without an error.
// - Redirects (301, 302, 303, 307, 308) are followed within the same scheme, host and port, at most
//   maxRedirects times, with the same method and body (303: GET). A redirect elsewhere is returned
//   as the answer, for the caller to judge.
// - Any HTTP answer, whatever its status, is B_OK with the status, headers and body. Failures are
//   statuses, with Response::error saying what happened in words:
//     B_BAD_VALUE        not an http(s) URL, one with credentials in it, no method, or a header
//                        with a control character in its name or value (it could end the line)
//     B_NOT_ALLOWED      plain http to a host that is not loopback; an untrusted certificate
//     B_NAME_NOT_FOUND   the host name is not known
//     B_IO_ERROR         no connection, or the server closed it before an HTTP answer (Qt drops a
//                        connection that sends no HTTP status line, so most garbage ends here)
//     B_INTERRUPTED      the answer began but was cut short (status and headers are kept); a
//                        chunked body cut short may pass for whole (Qt's reading), so callers
//                        check that what they parse is complete
//     B_BAD_DATA         what came back is not HTTP, where Qt tells it apart
//     B_TIMED_OUT        nothing came for timeoutMs, or the whole exchange took past deadlineMs
//     B_BUFFER_OVERFLOW  the body grew past maxBodyBytes
//     B_NO_INIT          the program's own application object has ended (see NetThread_p.h)
//     B_CANCELED         Cancel was called while it was under way
class HttpClient {
public:
    struct Options {
        std::string user;
        std::string password;
        bool allowInsecure = false;
        // Silence on the connection for this long ends a request; a long answer that keeps coming
        // does not.
        int timeoutMs = 30'000;
        // The whole of one request, redirects included, however steadily its answer trickles in;
        // 0: none.
        int deadlineMs = 0;
        size_t maxBodyBytes = size_t(256) << 20;
        int maxRedirects = 5;
    };

    struct Header {
        std::string name;
        std::string value;
    };

    struct Request {
        std::string method;
        std::string url;
        std::vector<Header> headers;
        std::string body;
    };

    struct Response {
        // 0 when no answer came.
        int status = 0;
        std::string reason;
        // Names in lower case, in the order received.
        std::vector<Header> headers;
        std::string body;
        // Where the answer came from, after redirects.
        std::string url;
        // When Send failed: what went wrong, in words, without credentials.
        std::string error;

        // The first value of a header (any case), or empty.
        std::string HeaderValue(std::string_view name) const;
        bool HasHeader(std::string_view name) const;
    };

    explicit HttpClient(const Options& options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    status_t Send(const Request& request, Response* response);
    // Every request of the batch at once (the kit keeps up to six connections to a server); the
    // responses and statuses in the order of the requests.
    void SendAll(
        const std::vector<Request>& requests, std::vector<Response>* responses, std::vector<status_t>* statuses);

    // Ends every request of this client that is under way now, from any thread: their Sends return
    // B_CANCELED soon after. Requests sent later go as usual.
    void Cancel();
    // Cancel, for good: every request sent later fails at once with B_CANCELED too. For an owner that
    // is ending while another thread may still send (the program quits during a sync).
    void Stop();

    const Options& GetOptions() const { return fOptions; }

private:
    struct Private;

    Options fOptions;
    std::unique_ptr<Private> fPrivate;
};
