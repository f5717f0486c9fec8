#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP server on 127.0.0.1 (or another loopback address), a free port, that answers every connection with bytes the
// test chose: garbage, an answer cut short, or nothing at all. It reads a request's head and its Content-Length body
// first, keeps them for Requests(), then writes the answer and closes (after holdOpen, to stall a client). Answers are
// taken in order; the last one repeats. One thread serves the connections in turn, and stops when the object goes.
class CannedServer {
public:
    struct Answer {
        std::string bytes;
        // The connection stays open this long after the bytes were written.
        std::chrono::milliseconds holdOpen { 0 };
        // Above 0: the bytes go one at a time, this long apart (an answer that trickles in).
        std::chrono::milliseconds drip { 0 };
    };
    // Makes the answer to the last of requests (every one so far, the first first) in place of the list; set
    // before any request comes.
    using Generator = std::function<Answer(const std::vector<std::string>& requests)>;

    // address: where it listens, a loopback IPv4 address.
    explicit CannedServer(std::vector<Answer> answers, const std::string& address = "127.0.0.1");
    ~CannedServer();
    CannedServer(const CannedServer&) = delete;
    CannedServer& operator=(const CannedServer&) = delete;

    // 0 when the server could not listen.
    int Port() const { return fPort; }
    std::string Url(const std::string& path = "/") const;
    std::vector<std::string> Requests() const;
    const std::string& Address() const { return fAddress; }
    void SetGenerator(Generator generator);

private:
    void Serve();
    void Reply(int connection);

    std::vector<CannedServer::Answer> fAnswers;
    size_t fNext = 0;
    std::string fAddress;
    int fListener = -1;
    int fPort = 0;
    int fStop[2] = { -1, -1 };
    std::atomic<bool> fStopping { false };
    mutable std::mutex fLock;
    std::vector<std::string> fRequests; // guarded by fLock
    Generator fGenerator; // guarded by fLock
    std::thread fThread;
};
