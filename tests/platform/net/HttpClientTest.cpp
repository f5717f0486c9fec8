#include "tests/support/CannedServer.h"
#include "tests/support/DavAnswers.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <net/HttpClient.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

HttpClient::Options Account()
{
    HttpClient::Options options;
    options.user = "alice";
    options.password = "s3cret pass";
    options.timeoutMs = 5'000;
    return options;
}

} // namespace

TEST(HttpClient, SendsTheMethodHeadersCredentialsAndBody)
{
    CannedServer server({ { HttpAnswer("207 Multi-Status", "ETag: \"7\"\r\nX-Two: a\r\n", "<multistatus/>") } });
    ASSERT_NE(server.Port(), 0);
    HttpClient client(Account());
    HttpClient::Response response;
    const status_t status
        = client.Send({ "PROPFIND", server.Url("/alice/"), { { "Depth", "1" }, { "Content-Type", "application/xml" } },
                          "<propfind/>" },
            &response);
    ASSERT_EQ(status, B_OK) << response.error;
    EXPECT_EQ(response.status, 207);
    EXPECT_EQ(response.reason, "Multi-Status");
    EXPECT_EQ(response.body, "<multistatus/>");
    EXPECT_EQ(response.HeaderValue("ETAG"), "\"7\"");
    EXPECT_TRUE(response.HasHeader("x-two"));
    EXPECT_EQ(response.url, server.Url("/alice/"));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string& sent = requests[0];
    EXPECT_EQ(sent.rfind("PROPFIND /alice/ HTTP/1.1\r\n", 0), 0u) << sent;
    EXPECT_NE(sent.find("\r\nDepth: 1\r\n"), std::string::npos) << sent;
    // Qt would take a broken compressed body for an empty one, and whole: answers come uncompressed.
    EXPECT_NE(sent.find("\r\nAccept-Encoding: identity\r\n"), std::string::npos) << sent;
    // base64("alice:s3cret pass")
    EXPECT_NE(sent.find("\r\nAuthorization: Basic YWxpY2U6czNjcmV0IHBhc3M=\r\n"), std::string::npos) << sent;
    EXPECT_EQ(sent.substr(sent.size() - 11), "<propfind/>");
}

TEST(HttpClient, AStatusOfFailureIsAnAnswer)
{
    for (int code : { 401, 404, 412, 500 }) {
        CannedServer server({ { HttpAnswer(std::to_string(code) + " No", "", "why") } });
        HttpClient client(Account());
        HttpClient::Response response;
        EXPECT_EQ(client.Send({ "DELETE", server.Url("/x.ics"), { { "If-Match", "\"1\"" } }, "" }, &response), B_OK)
            << code << ": " << response.error;
        EXPECT_EQ(response.status, code);
        EXPECT_EQ(response.body, "why");
    }
}

TEST(HttpClient, FollowsRedirectsOnlyWithinTheOrigin)
{
    CannedServer other({ { HttpAnswer("200 OK", "", "elsewhere") } });
    CannedServer server(
        { { HttpAnswer("301 Moved", "Location: /dav/\r\n") }, { HttpAnswer("207 Multi-Status", "", "here") },
            { HttpAnswer("302 Found", "Location: " + other.Url("/") + "\r\n") } });
    HttpClient client(Account());
    HttpClient::Response response;
    ASSERT_EQ(
        client.Send({ "PROPFIND", server.Url("/.well-known/caldav"), { { "Depth", "0" } }, "<p/>" }, &response), B_OK)
        << response.error;
    EXPECT_EQ(response.status, 207);
    EXPECT_EQ(response.body, "here");
    EXPECT_EQ(response.url, server.Url("/dav/"));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("PROPFIND /dav/ HTTP/1.1\r\n", 0), 0u) << "the method survives the redirect";
    EXPECT_EQ(requests[1].substr(requests[1].size() - 4), "<p/>");

    // To another port: returned as it is, and the password never goes there.
    ASSERT_EQ(client.Send({ "GET", server.Url("/x"), {}, "" }, &response), B_OK) << response.error;
    EXPECT_EQ(response.status, 302);
    EXPECT_TRUE(other.Requests().empty());
}

TEST(HttpClient, FailuresOfTheConnectionAreStatusesWithWords)
{
    const struct {
        const char* name;
        CannedServer::Answer answer;
        status_t expected;
    } cases[] = {
        { "closed without a word", { "" }, B_IO_ERROR },
        // Qt drops a connection that does not speak HTTP: to the caller, as if it had been closed.
        { "not HTTP", { "SSH-2.0-OpenSSH_9.2\r\n\r\n", 2'000ms }, B_IO_ERROR },
        { "garbage", { std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n" }, B_IO_ERROR },
        { "a status line of garbage", { "HTTP/1.1 abc\r\n\r\n" }, B_IO_ERROR },
        { "body cut short",
            { "HTTP/1.1 207 Multi-Status\r\nContent-Length: 1000\r\n\r\n<multistatus xmlns=\"DAV:\"><resp" },
            B_INTERRUPTED },
        // A chunked body cut short passes for whole about half the time (Qt's reading): the caldav
        // tests show that what is parsed out of one still never does.
        { "silence", { "", 8'000ms }, B_TIMED_OUT },
        { "silence after the head", { "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 8'000ms }, B_TIMED_OUT },
    };
    for (const auto& c : cases) {
        CannedServer server({ c.answer });
        HttpClient::Options options = Account();
        options.timeoutMs = 3'000;
        HttpClient client(options);
        HttpClient::Response response;
        EXPECT_EQ(client.Send({ "REPORT", server.Url("/c/"), {}, "<x/>" }, &response), c.expected)
            << c.name << ": " << response.error;
        EXPECT_FALSE(response.error.empty()) << c.name;
        EXPECT_EQ(response.error.find("s3cret"), std::string::npos) << c.name;
    }
}

TEST(HttpClient, NobodyListeningIsAnInputOutputError)
{
    int port;
    {
        CannedServer gone({});
        port = gone.Port();
    }
    HttpClient client(Account());
    HttpClient::Response response;
    EXPECT_EQ(client.Send({ "GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, "" }, &response), B_IO_ERROR);
    EXPECT_NE(response.error.find("refused"), std::string::npos) << response.error;
}

TEST(HttpClient, RefusesUnsafeAddressesBeforeSendingAnything)
{
    const struct {
        const char* url;
        status_t expected;
    } cases[] = {
        { "http://192.0.2.1/dav/", B_NOT_ALLOWED }, // plain http off this machine
        { "http://dav.example.org/", B_NOT_ALLOWED },
        { "https://alice:pw@dav.example.org/", B_BAD_VALUE },
        { "ftp://dav.example.org/", B_BAD_VALUE },
        { "/just/a/path", B_BAD_VALUE },
        { "", B_BAD_VALUE },
    };
    HttpClient client(Account());
    for (const auto& c : cases) {
        HttpClient::Response response;
        EXPECT_EQ(client.Send({ "GET", c.url, {}, "" }, &response), c.expected) << c.url;
        EXPECT_EQ(response.status, 0) << c.url;
        EXPECT_FALSE(response.error.empty()) << c.url;
        EXPECT_EQ(response.error.find("pw@"), std::string::npos) << response.error;
    }
}

TEST(HttpClient, OnlyAllowInsecureLetsPlainHttpGoToANamedHost)
{
    // The machine's own name stands in for a remote host: Debian maps it to 127.0.1.1, which is on
    // this machine, but the name is not one the client takes for loopback.
    char name[256] = {};
    addrinfo hints {};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (gethostname(name, sizeof(name) - 1) != 0 || getaddrinfo(name, nullptr, &hints, &found) != 0)
        GTEST_SKIP() << "the machine's name does not resolve here";
    char address[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, address, sizeof(address));
    freeaddrinfo(found);
    if (std::string(address).rfind("127.", 0) != 0)
        GTEST_SKIP() << "the machine's name " << name << " is not a loopback address (" << address << ")";

    CannedServer server({ { HttpAnswer("200 OK", "", "fine") } }, address);
    ASSERT_NE(server.Port(), 0);
    const std::string url = "http://" + std::string(name) + ":" + std::to_string(server.Port()) + "/";
    HttpClient::Response response;
    {
        HttpClient client(Account());
        EXPECT_EQ(client.Send({ "GET", url, {}, "" }, &response), B_NOT_ALLOWED) << response.error;
        EXPECT_TRUE(server.Requests().empty());
    }
    HttpClient::Options options = Account();
    options.allowInsecure = true;
    HttpClient client(options);
    EXPECT_EQ(client.Send({ "GET", url, {}, "" }, &response), B_OK) << response.error;
    EXPECT_EQ(response.body, "fine");
}

TEST(HttpClient, ABodyOverTheLimitIsRefused)
{
    const std::string big(64 * 1024, 'x');
    CannedServer server({ { HttpAnswer("200 OK", "", big) } });
    HttpClient::Options options = Account();
    options.maxBodyBytes = 1024;
    HttpClient client(options);
    HttpClient::Response response;
    EXPECT_EQ(client.Send({ "GET", server.Url("/"), {}, "" }, &response), B_BUFFER_OVERFLOW) << response.error;
    EXPECT_TRUE(response.body.empty());
}

// An answer that trickles in, a byte well within the silence timeout each time, ends at the deadline.
TEST(HttpClient, AnAnswerThatTricklesInEndsAtTheDeadline)
{
    CannedServer::Answer drip { HttpAnswer("200 OK", "", std::string(400, 'x')) };
    drip.drip = 50ms;
    CannedServer server({ drip });
    HttpClient::Options options = Account();
    options.timeoutMs = 3'000;
    options.deadlineMs = 1'000;
    HttpClient client(options);
    HttpClient::Response response;
    EXPECT_EQ(client.Send({ "GET", server.Url("/slow"), {}, "" }, &response), B_TIMED_OUT) << response.error;
    EXPECT_NE(response.error.find("took longer than 1 s in all"), std::string::npos) << response.error;
}

// A header that could end its line is never sent: the server would read what follows as headers of its own.
TEST(HttpClient, AHeaderWithAControlCharacterIsNotSent)
{
    CannedServer server({ { HttpAnswer("204 No Content") } });
    HttpClient client(Account());
    for (const HttpClient::Header& header : std::vector<HttpClient::Header> {
             { "If-Match", "\"1\"\r\nX-Injected: yes" },
             { "If-Match", "\"1\"\nX-Injected: yes" },
             { "X-Name\r\nX-Injected", "yes" },
             { "If-Match", std::string("\"1\"\0x", 5) },
         }) {
        HttpClient::Response response;
        EXPECT_EQ(client.Send({ "PUT", server.Url("/c/a.ics"), { header }, "data" }, &response), B_BAD_VALUE)
            << header.value;
        EXPECT_NE(response.error.find("control character"), std::string::npos) << response.error;
    }
    EXPECT_TRUE(server.Requests().empty());
    HttpClient::Response response;
    EXPECT_EQ(client.Send({ "PUT", server.Url("/c/a.ics"), { { "If-Match", "W/\"1\"\t" } }, "data" }, &response), B_OK)
        << response.error;
}

TEST(HttpClient, SendAllAnswersEachRequestInItsSlot)
{
    std::vector<CannedServer::Answer> answers;
    for (int i = 0; i < 12; i++)
        answers.push_back({ HttpAnswer("200 OK", "", "same") });
    CannedServer server(answers);
    HttpClient client(Account());
    std::vector<HttpClient::Request> requests;
    for (int i = 0; i < 12; i++)
        requests.push_back({ "GET", server.Url("/" + std::to_string(i)), {}, "" });
    requests.push_back({ "GET", "http://dav.example.org/", {}, "" });
    std::vector<HttpClient::Response> responses;
    std::vector<status_t> statuses;
    client.SendAll(requests, &responses, &statuses);
    ASSERT_EQ(responses.size(), requests.size());
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(statuses[i], B_OK) << i << ": " << responses[i].error;
        EXPECT_EQ(responses[i].url, requests[i].url);
    }
    EXPECT_EQ(statuses[12], B_NOT_ALLOWED);
    EXPECT_EQ(server.Requests().size(), 12u);
}

TEST(HttpClient, CancelEndsWhatIsUnderWayAndNothingLater)
{
    // A server that takes the requests and never answers; then one that does.
    CannedServer silent({ { "", 20'000ms } });
    HttpClient::Options options = Account();
    options.timeoutMs = 30'000;
    HttpClient client(options);
    std::vector<HttpClient::Response> responses;
    std::vector<status_t> statuses;
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        client.SendAll(
            { { "GET", silent.Url("/a"), {}, "" }, { "GET", silent.Url("/b"), {}, "" } }, &responses, &statuses);
    });
    std::this_thread::sleep_for(300ms);
    client.Cancel();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    ASSERT_EQ(statuses.size(), 2u);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(statuses[i], B_CANCELED) << responses[i].error;
        EXPECT_NE(responses[i].error.find("canceled"), std::string::npos) << responses[i].error;
    }

    CannedServer answering({ { HttpAnswer("200 OK", "", "later") } });
    HttpClient::Response response;
    EXPECT_EQ(client.Send({ "GET", answering.Url("/"), {}, "" }, &response), B_OK) << response.error;
    EXPECT_EQ(response.body, "later");
}

TEST(HttpClient, StopEndsWhatIsUnderWayAndEverythingLater)
{
    CannedServer silent({ { "", 20'000ms } });
    HttpClient::Options options = Account();
    options.timeoutMs = 30'000;
    HttpClient client(options);
    HttpClient::Response response;
    status_t status = B_ERROR;
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] { status = client.Send({ "GET", silent.Url("/a"), {}, "" }, &response); });
    std::this_thread::sleep_for(300ms);
    client.Stop();
    sender.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(status, B_CANCELED) << response.error;

    // A server that would answer gets no request at all.
    CannedServer answering({ { HttpAnswer("200 OK", "", "later") } });
    EXPECT_EQ(client.Send({ "GET", answering.Url("/"), {}, "" }, &response), B_CANCELED);
    EXPECT_NE(response.error.find("canceled"), std::string::npos) << response.error;
    EXPECT_TRUE(answering.Requests().empty());
}

TEST(HttpClient, ThreadsSendAtOnce)
{
    std::vector<CannedServer::Answer> answers(8, { HttpAnswer("200 OK", "", "ok") });
    CannedServer server(answers);
    HttpClient client(Account());
    std::vector<std::thread> threads;
    std::vector<status_t> statuses(8, B_ERROR);
    for (int i = 0; i < 8; i++) {
        threads.emplace_back([&, i] {
            HttpClient::Response response;
            statuses[i] = client.Send({ "GET", server.Url("/"), {}, "" }, &response);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (status_t status : statuses)
        EXPECT_EQ(status, B_OK);
}

namespace {

// Whether something accepts connections on 127.0.0.1:port.
bool Listening(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

} // namespace

TEST(HttpClient, AnUntrustedCertificateFailsTheRequest)
{
    if (TestProcess::FindProgram("openssl").empty())
        GTEST_SKIP() << "openssl is not installed";
    TempFolder folder;
    TestProcess::Options make;
    make.program = "openssl";
    make.arguments = { "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-days", "2",
        "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", folder / "key.pem", "-out", folder / "cert.pem" };
    TestProcess certificate(make);
    ASSERT_EQ(certificate.Finish().status, 0) << certificate.Describe();

    int port;
    {
        CannedServer probe({});
        port = probe.Port();
    }
    TestProcess::Options serve;
    serve.program = "openssl";
    serve.arguments = { "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
        folder / "cert.pem", "-key", folder / "key.pem", "-www" };
    TestProcess server(serve);
    for (int i = 0; i < 500 && !Listening(port) && server.Running(); i++)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(Listening(port)) << server.Describe();

    HttpClient client(Account());
    HttpClient::Response response;
    EXPECT_EQ(
        client.Send({ "GET", "https://127.0.0.1:" + std::to_string(port) + "/", {}, "" }, &response), B_NOT_ALLOWED)
        << response.error;
    EXPECT_NE(response.error.find("certificate"), std::string::npos) << response.error;
    EXPECT_EQ(response.status, 0);
}

TEST(HttpClient, WorksInAProgramWithAnApplicationObjectOfItsOwn)
{
    CannedServer server({ { HttpAnswer("204 No Content") } });
    TestProcess::Options options;
    options.program = NET_BESIDE_APPLICATION;
    options.arguments = { server.Url("/") };
    TestProcess program(options);
    const TestProcess::Outcome& outcome = program.Finish();
    EXPECT_EQ(outcome.status, 0) << program.Describe();
    EXPECT_EQ(outcome.out, "204 refused\n") << program.Describe();
}
