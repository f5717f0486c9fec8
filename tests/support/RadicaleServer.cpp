/*
 * Prepares a private folder with a password file and a configuration, runs Radicale from it on the
 * loopback address, and drives that server with a second CalDAV client. The constructor only sets
 * up files and notes in fConfigured that this worked; Start depends on it and leaves the child in
 * fProcess and its port in fPort. URLs, settings and peer calls are built from that port and the
 * first user, so they need an earlier successful Start and a user list that is not empty. Failed
 * set-up, starting and seeding leave their reason in fProblem.
 */
#include "tests/support/RadicaleServer.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef CALDAV_PEER_PY
#error "CALDAV_PEER_PY names tests/support/caldav_peer.py"
#endif

namespace {

// A port that nothing listens on now. Another program could take it before Radicale does: Start
// then fails, and a new port is tried.
int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    // The zeroed address asks for port 0, so bind lets the kernel choose a free one and
    // getsockname tells which.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
        && getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Whether something answers HTTP on the port: a request is sent and a status line comes back.
bool Answers(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    timeval timeout { 2, 0 };
    // Without a limit, a server that accepts but never replies would hold recv, and the caller's
    // deadline with it.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        const char request[] = "OPTIONS / HTTP/1.0\r\n\r\n";
        char reply[16] = {};
        // Any status counts, an error too, as only the first five bytes are compared. MSG_WAITALL
        // gathers them if they come in pieces, sizeof - 1 leaves out the closing NUL, and
        // MSG_NOSIGNAL makes a closed connection a failed send instead of SIGPIPE.
        answered = send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) > 0 && recv(fd, reply, 5, MSG_WAITALL) == 5
            && std::string(reply, 5) == "HTTP/";
    }
    close(fd);
    return answered;
}

} // namespace

RadicaleServer::RadicaleServer(std::vector<User> users)
    : fUsers(std::move(users))
{
    fStorage = fFolder / "collections";
    fConfig = fFolder / "config";
    std::string problem;
    // An early return leaves fConfigured false, so Start gives up at once and the reason stays in
    // fProblem.
    if (!Available(&problem)) {
        fProblem = problem;
        return;
    }
    const std::string users_file = fFolder / "users";
    for (size_t i = 0; i < fUsers.size(); i++) {
        // -i: the password from standard input, so that it never shows in a process list.
        std::vector<std::string> arguments = { "-i", "-m" };
        // -c creates the file and would empty an existing one, so later users are added without
        // it.
        if (i == 0)
            arguments.push_back("-c");
        arguments.insert(arguments.end(), { users_file, fUsers[i].name });
        const std::string input = fFolder / "password";
        std::ofstream(input) << fUsers[i].password << "\n";
        TestProcess::Options options;
        options.program = "sh";
        // The shell makes the password file its standard input, then becomes htpasswd. The word
        // after the script is $0, so "$@" holds just the arguments appended below, and no path is
        // parsed as shell text.
        options.arguments = { "-c", "exec htpasswd \"$@\" < \"$PASSWORD_FILE\"", "htpasswd" };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environment = { { "PASSWORD_FILE", input } };
        TestProcess make(options);
        const TestProcess::Outcome& outcome = make.Finish();
        // Removed before the status is looked at, so that the failure return leaves no plain
        // password file behind.
        unlink(input.c_str());
        if (outcome.status != 0) {
            fProblem = "htpasswd failed: " + make.Describe();
            return;
        }
    }
    fConfigured = true;
    // The md5 setting has to match htpasswd's -m above, or no login would succeed. The stream is a
    // temporary: the file is closed at the end of this statement, before Start can hand it to
    // Radicale.
    std::ofstream(fConfig) << "[server]\n"
                           << "max_connections = 20\n"
                           << "[auth]\n"
                           << "type = htpasswd\n"
                           << "htpasswd_filename = " << users_file << "\n"
                           << "htpasswd_encryption = md5\n"
                           << "delay = 0\n"
                           << "[storage]\n"
                           << "filesystem_folder = " << fStorage << "\n"
                           << "[rights]\n"
                           << "type = owner_only\n"
                           << "[web]\n"
                           << "type = none\n"
                           << "[logging]\n"
                           << "level = warning\n";
}

RadicaleServer::~RadicaleServer()
{
    // A frozen process does not act on SIGTERM until it continues, so a paused server would sit
    // out Stop's whole grace.
    Resume();
    Stop();
}

bool RadicaleServer::Available(std::string* problem)
{
    for (const char* program : { "radicale", "htpasswd", "/usr/bin/python3" }) {
        if (TestProcess::FindProgram(program).empty()) {
            *problem = std::string(program) + " is not installed (scripts/install-deps installs it)";
            return false;
        }
    }
    // Debian's python, whose packages the tests use: another python3 may come first in PATH.
    TestProcess::Options options;
    options.program = "/usr/bin/python3";
    options.arguments = { "-c", "import caldav" };
    TestProcess probe(options);
    // Only a real import shows whether the module is there; python exits with a nonzero status
    // when it is not.
    if (probe.Finish().status != 0) {
        *problem = "python3-caldav is not installed (scripts/install-deps installs it)";
        return false;
    }
    return true;
}

bool RadicaleServer::Start()
{
    if (!fConfigured)
        return false;
    // A server left from an earlier Start still holds the port that is about to be used again.
    Stop();
    // The first start takes a free port; a restart keeps its port, so that clients find it again.
    const bool keepPort = fPort != 0;
    for (int attempt = 0; attempt < 5; attempt++) {
        // fPort is set by a successful start alone, so until one succeeds each try picks a new
        // port.
        const int port = keepPort ? fPort : FreePort();
        TestProcess::Options options;
        options.program = "radicale";
        options.arguments = { "--config", fConfig, "--server-hosts", "127.0.0.1:" + std::to_string(port) };
        options.environment = { { "HOME", fFolder.Path() } };
        // Errors join standard output, the one stream Log returns.
        options.mergeErrors = true;
        fProcess = std::make_unique<TestProcess>(options);
        if (!fProcess->Started()) {
            fProblem = fProcess->Problem();
            return false;
        }
        if (WaitUntilAnswering(port)) {
            fPort = port;
            fProblem.clear();
            return true;
        }
        // Describe needs the process object, so the message is made before the object goes.
        fProblem = "radicale did not come up on port " + std::to_string(port) + ": " + fProcess->Describe();
        fProcess->Kill();
        fProcess.reset();
        // On a fixed port the next try could meet the same obstacle; the pause gives the port time
        // to come free.
        if (keepPort)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool RadicaleServer::WaitUntilAnswering(int port)
{
    const auto deadline = TestProcess::Clock::now() + std::chrono::seconds(30);
    while (TestProcess::Clock::now() < deadline) {
        // A server that exited, say because its port was taken, ends the wait at once instead of
        // after 30 seconds.
        if (!fProcess->Running())
            return false;
        if (Answers(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void RadicaleServer::Stop()
{
    if (fProcess != nullptr) {
        fProcess->Stop(std::chrono::seconds(5));
        // Its output goes with it: Log is empty from here until the next Start.
        fProcess.reset();
    }
}

void RadicaleServer::Kill()
{
    if (fProcess != nullptr) {
        fProcess->Kill();
        fProcess.reset();
    }
}

void RadicaleServer::Pause()
{
    // Running also reaps a process that has ended; its number may then belong to another program,
    // so no signal is sent.
    if (fProcess != nullptr && fProcess->Running())
        kill(fProcess->Pid(), SIGSTOP);
}

// SIGCONT changes nothing for a server that is not frozen, so the destructor calls this without
// asking.
void RadicaleServer::Resume()
{
    if (fProcess != nullptr && fProcess->Running())
        kill(fProcess->Pid(), SIGCONT);
}

bool RadicaleServer::Running()
{
    return fProcess != nullptr && fProcess->Running();
}

std::string RadicaleServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(fPort) + path;
}

std::string RadicaleServer::CollectionUrl(const std::string& name) const
{
    return Url("/" + fUsers.front().name + "/" + name + "/");
}

bool RadicaleServer::WriteSyncSettings(
    const std::string& path, const std::string& folder, const std::string& extra) const
{
    std::ofstream file(path, std::ios::trunc);
    // The password between single quotes for the settings' word splitting; none of ours holds one.
    file << "url = " << Url("/") << "\nuser = " << FirstUser().name << "\npassword_command = echo '"
         << FirstUser().password << "'\nfolder = " << folder << "\n"
         << extra;
    // Closing writes out what is buffered, so that a failed write shows in the stream's state
    // tested next.
    file.close();
    return file && chmod(path.c_str(), 0600) == 0;
}

std::string RadicaleServer::Log() const
{
    return fProcess != nullptr ? fProcess->Output() : std::string();
}

bool RadicaleServer::SeedCollection(const std::string& name, const std::string& components,
    const std::vector<std::pair<std::string, std::string>>& items)
{
    const std::string principal = fStorage + "/collection-root/" + fUsers.front().name;
    const std::string folder = principal + "/" + name;
    // Parents come first because mkdir makes one level at a time. EEXIST passes, so a second
    // collection can be seeded beside the first.
    for (const std::string& path : { fStorage, fStorage + "/collection-root", principal, folder }) {
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            fProblem = "cannot make " + path + ": " + strerror(errno);
            return false;
        }
    }
    std::ofstream props(folder + "/.Radicale.props", std::ios::binary | std::ios::trunc);
    // The name goes into the JSON as it is, so it must hold no double quote or backslash.
    props << "{\"C:supported-calendar-component-set\": \"" << components << "\", \"D:displayname\": \"" << name
          << "\", \"tag\": \"VCALENDAR\"}";
    props.close();
    if (!props) {
        fProblem = "cannot write " + folder + "/.Radicale.props";
        return false;
    }
    for (const auto& [file, text] : items) {
        std::ofstream item(folder + "/" + file, std::ios::binary | std::ios::trunc);
        item << text;
        item.close();
        if (!item) {
            fProblem = "cannot write " + folder + "/" + file;
            return false;
        }
    }
    return true;
}

TestProcess::Outcome RadicaleServer::Peer(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> all = { CALDAV_PEER_PY, Url("/") };
    all.insert(all.end(), arguments.begin(), arguments.end());
    TestProcess::Options options;
    options.program = "/usr/bin/python3";
    options.arguments = all;
    // The password travels in the environment, since arguments show in process lists.
    options.environment = { { "PEER_USER", fUsers.front().name }, { "PEER_PASSWORD", fUsers.front().password } };
    TestProcess peer(options);
    TestProcess::Outcome outcome = peer.Finish(std::chrono::seconds(300));
    if (outcome.status != 0)
        outcome.err += "\n" + peer.Describe();
    return outcome;
}

std::string RadicaleServer::PeerOutput(const std::vector<std::string>& arguments) const
{
    TestProcess::Outcome outcome = Peer(arguments);
    // EXPECT lets the function go on and return what output there is; ASSERT's bare return does
    // not compile in a function that returns a value.
    EXPECT_EQ(outcome.status, 0) << outcome.err << "\nRadicale:\n" << Log();
    return outcome.out;
}

std::string RadicaleServer::PeerPut(const std::string& collection, const std::string& data) const
{
    // One name serves every call: the file is closed before the peer starts, and the peer has
    // ended before the next call overwrites it.
    const std::string path = fFolder / "peer-item.ics";
    std::ofstream(path, std::ios::binary) << data;
    return PeerOutput({ "put", collection, path });
}
