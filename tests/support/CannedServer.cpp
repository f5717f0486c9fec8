/*
 * Answers loopback connections with prepared bytes from one background thread. The constructor
 * opens the stop pipe and the listener, and starts the thread only when all of that worked; Serve
 * then accepts connections one by one and Reply reads, records and answers each. The poll calls
 * also watch the stop pipe, so the destructor can end a wait early. Requests and the generator are
 * shared with the test's threads under fLock, while fNext is used by the server thread alone.
 */
#include "tests/support/CannedServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Waits for fd to be readable or stop to be signalled; false on stop or after the time.
bool WaitReadable(int fd, int stop, int timeoutMs)
{
    pollfd fds[2] = { { fd, POLLIN, 0 }, { stop, POLLIN, 0 } };
    for (;;) {
        int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // A stop wins even when fd is ready too. Any event on fd counts, not just POLLIN, so a
        // hang-up or an error also returns true and shows in the caller's next read.
        return ready > 0 && (fds[1].revents & POLLIN) == 0 && fds[0].revents != 0;
    }
}

// Looks only after a line break, so the request line is never taken for a header. The name matches
// in any case and strtoul skips the space after the colon: "Content-Length: 12" gives 12. Without
// the header the body counts as empty.
size_t ContentLength(const std::string& head)
{
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(head.c_str() + at, "content-length:", 15) == 0)
            return strtoul(head.c_str() + at + 15, nullptr, 10);
    }
    return 0;
}

} // namespace

CannedServer::CannedServer(std::vector<CannedServer::Answer> answers, const std::string& listenAddress)
    : fAnswers(std::move(answers))
    , fAddress(listenAddress)
{
    // Reply indexes with size() - 1, which would wrap around for an empty list; the one answer
    // added here sends no bytes.
    if (fAnswers.empty())
        fAnswers.push_back({});
    if (pipe2(fStop, O_CLOEXEC) != 0)
        return;
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so bind picks a free one and getsockname writes it back into address.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Loopback only: nothing of a test listens where another machine could reach it.
    if (inet_pton(AF_INET, fAddress.c_str(), &address.sin_addr) != 1 || (ntohl(address.sin_addr.s_addr) >> 24) != 127)
        return;
    socklen_t length = sizeof(address);
    if (fListener < 0 || bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
        || listen(fListener, 16) != 0 || getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    fPort = ntohs(address.sin_port);
    // Started last, because Serve uses the descriptors set up above. The early returns leave no
    // thread and port 0, which the destructor allows for.
    fThread = std::thread([this] { Serve(); });
}

CannedServer::~CannedServer()
{
    fStopping = true;
    // The byte is never read, so the pipe stays readable and every later wait ends at once too.
    // The descriptors are closed only after the join, as the thread may still be using them.
    if (fStop[1] >= 0 && write(fStop[1], "x", 1) < 0) { }
    if (fThread.joinable())
        fThread.join();
    for (int fd : { fListener, fStop[0], fStop[1] }) {
        if (fd >= 0)
            close(fd);
    }
}

std::string CannedServer::Url(const std::string& path) const
{
    return "http://" + fAddress + ":" + std::to_string(fPort) + path;
}

std::vector<std::string> CannedServer::Requests() const
{
    std::lock_guard<std::mutex> lock(fLock);
    return fRequests;
}

void CannedServer::SetGenerator(Generator generator)
{
    std::lock_guard<std::mutex> lock(fLock);
    fGenerator = std::move(generator);
}

void CannedServer::Serve()
{
    while (!fStopping) {
        if (!WaitReadable(fListener, fStop[0], -1))
            return;
        int connection = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        Reply(connection);
        close(connection);
    }
}

void CannedServer::Reply(int connection)
{
    std::string request;
    // Index of the blank line that ends the head. With a head of 100 bytes and a Content-Length of
    // 20, reading goes on until 124 bytes are there, 4 of them for the blank line.
    size_t headEnd = std::string::npos;
    char buffer[65536];
    // The head, then as much body as it announces; a client that stops sending is given 10 s.
    while (headEnd == std::string::npos || request.size() < headEnd + 4 + ContentLength(request.substr(0, headEnd))) {
        if (!WaitReadable(connection, fStop[0], 10'000))
            return;
        ssize_t got = read(connection, buffer, sizeof(buffer));
        if (got <= 0)
            return;
        request.append(buffer, static_cast<size_t>(got));
        if (headEnd == std::string::npos)
            headEnd = request.find("\r\n\r\n");
    }
    CannedServer::Answer answer;
    {
        // The generator runs with fLock held, so it must not call Requests() or SetGenerator() on
        // this server: that would deadlock. From the list, two answers serve connections as 0, 1,
        // 1, 1.
        std::lock_guard<std::mutex> lock(fLock);
        fRequests.push_back(request);
        answer = fGenerator ? fGenerator(fRequests) : fAnswers[std::min(fNext, fAnswers.size() - 1)];
    }
    fNext++;
    const size_t step = answer.drip.count() > 0 ? 1 : answer.bytes.size();
    for (size_t sent = 0; sent < answer.bytes.size();) {
        if (sent > 0 && answer.drip.count() > 0) {
            pollfd stop = { fStop[0], POLLIN, 0 };
            // This poll is the pause between bytes: 0 means the time passed, anything else ends
            // the answer early.
            if (poll(&stop, 1, static_cast<int>(answer.drip.count())) != 0)
                return;
        }
        // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a SIGPIPE
        // that would end the test process.
        ssize_t wrote
            = send(connection, answer.bytes.data() + sent, std::min(step, answer.bytes.size() - sent), MSG_NOSIGNAL);
        if (wrote <= 0)
            return;
        sent += static_cast<size_t>(wrote);
    }
    if (answer.holdOpen.count() > 0) {
        // Until the time is up, the client gives up, or the server stops.
        WaitReadable(connection, fStop[0], static_cast<int>(answer.holdOpen.count()));
    }
}
