// A session manager of the X session management protocol (XSMP) for one test, built on libSM: it takes
// the clients that connect at the address it prints, and on SIGUSR1 asks every client to save as at a
// logout (shutdown, interaction allowed). What the clients say comes out on standard output, a line
// each: "address ADDRESS", "registered", "interact-request", "interact-done cancel=0|1",
// "restart-style N", "save-done success=0|1", then "die" or "shutdown-cancelled", and "closed".
// Only local connections are taken. It runs until SIGTERM.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace {

// What is remembered of a client between callbacks: cancelled carries the answer from InteractDone
// over to SaveYourselfDone.
struct Client {
    SmsConn connection = nullptr;
    IceConn ice = nullptr;
    bool cancelled = false;
};

std::vector<Client> sClients;
std::vector<IceConn> sConnections;

// Flushes each line, since standard output to a pipe is fully buffered and a reader waiting for
// the line would not get it.
void Say(const char* line)
{
    printf("%s\n", line);
    fflush(stdout);
}

// The pointer is into sClients, so it holds only until a client is added or erased; null when the
// connection is not listed.
Client* Find(SmsConn connection)
{
    for (Client& client : sClients) {
        if (client.connection == connection)
            return &client;
    }
    return nullptr;
}

// Every client gets a fresh ID, whatever previous one it names; both strings are heap memory that
// the callback has to free. Returning 0 refuses the registration.
Status RegisterClient(SmsConn connection, SmPointer, char* previousId)
{
    free(previousId);
    char* id = SmsGenerateClientID(connection);
    if (id == nullptr)
        return 0;
    SmsRegisterClientReply(connection, id);
    free(id);
    Say("registered");
    return 1;
}

// Grants the interaction at once, without a queue, so two clients that ask may both show a prompt
// at the same time.
void InteractRequest(SmsConn connection, SmPointer, int)
{
    Say("interact-request");
    SmsInteract(connection);
}

// The cancel is only noted here: the client still has to report its save as done, and the logout
// is answered then.
void InteractDone(SmsConn connection, SmPointer, Bool cancel)
{
    if (Client* client = Find(connection))
        client->cancelled = cancel != 0;
    Say(cancel ? "interact-done cancel=1" : "interact-done cancel=0");
}

void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) { }

void SaveYourselfPhase2Request(SmsConn connection, SmPointer)
{
    SmsSaveYourselfPhase2(connection);
}

// Ends one round of a logout for this client. After cancel=1 it is told that the shutdown is
// cancelled, otherwise it is told to die; success is printed but does not alter the choice. The
// flag is cleared because a client with nothing to ask sends no interact-done in the next round,
// and an old cancel would then still count.
void SaveYourselfDone(SmsConn connection, SmPointer, Bool success)
{
    Say(success ? "save-done success=1" : "save-done success=0");
    Client* client = Find(connection);
    if (client != nullptr && client->cancelled) {
        client->cancelled = false;
        SmsShutdownCancelled(connection);
        Say("shutdown-cancelled");
    } else {
        SmsDie(connection);
        Say("die");
    }
}

void CloseConnection(SmsConn connection, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    // The ICE connection has to be fetched before SmsCleanUp, which frees the SmsConn; after that
    // the pointer serves only for comparison.
    IceConn ice = SmsGetIceConnection(connection);
    SmsCleanUp(connection);
    for (auto each = sClients.begin(); each != sClients.end(); ++each) {
        if (each->connection == connection) {
            sClients.erase(each);
            break;
        }
    }
    // Without negotiation the connection closes at once rather than waiting for the other side to
    // agree.
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    for (auto each = sConnections.begin(); each != sConnections.end(); ++each) {
        if (*each == ice) {
            sConnections.erase(each);
            break;
        }
    }
    Say("closed");
}

void SetProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    for (int i = 0; i < count; i++) {
        SmProp* property = properties[i];
        // The restart style is a single byte, read only if the first value has one: a byte of 3
        // comes out as "restart-style 3".
        if (strcmp(property->name, SmRestartStyleHint) == 0 && property->num_vals > 0 && property->vals[0].length > 0) {
            char line[64];
            snprintf(line, sizeof(line), "restart-style %d", *static_cast<unsigned char*>(property->vals[0].value));
            Say(line);
        }
        SmFreeProperty(property);
    }
    free(properties);
}

void DeleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; i++)
        free(names[i]);
    free(names);
}

// No properties are kept, so the answer is an empty list.
void GetProperties(SmsConn connection, SmPointer)
{
    SmsReturnProperties(connection, 0, nullptr);
}

// libSM calls this when a client has opened the protocol, before it registers. The mask has to
// name each callback that is set below; returning 1 accepts the client.
Status NewClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
        | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
        | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
        | SmsGetPropertiesProcMask;
    callbacks->register_client.callback = RegisterClient;
    callbacks->interact_request.callback = InteractRequest;
    callbacks->interact_done.callback = InteractDone;
    callbacks->save_yourself_request.callback = SaveYourselfRequest;
    callbacks->save_yourself_phase2_request.callback = SaveYourselfPhase2Request;
    callbacks->save_yourself_done.callback = SaveYourselfDone;
    callbacks->close_connection.callback = CloseConnection;
    callbacks->set_properties.callback = SetProperties;
    callbacks->delete_properties.callback = DeleteProperties;
    callbacks->get_properties.callback = GetProperties;
    Client client;
    client.connection = connection;
    sClients.push_back(client);
    return 1;
}

// Network IDs start with the transport, so "local/host" passes while "tcp/host" and null do not.
Bool LocalOnly(char* host)
{
    return host != nullptr && strncmp(host, "local/", 6) == 0 ? True : False;
}

} // namespace

// A client that goes away is closed by the loop; the default handler would end the manager.
void IgnoreIOError(IceConn) { }

int main()
{
    IceSetIOErrorHandler(IgnoreIOError);
    char error[256] = "";
    if (!SmsInitialize("wendlow-test", "1", NewClient, nullptr, LocalOnly, sizeof(error), error)) {
        fprintf(stderr, "SmsInitialize: %s\n", error);
        return 1;
    }
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof(error), error)) {
        fprintf(stderr, "IceListenForConnections: %s\n", error);
        return 1;
    }
    std::string address;
    for (int i = 0; i < count; i++) {
        IceSetHostBasedAuthProc(listeners[i], LocalOnly);
        char* id = IceGetListenConnectionString(listeners[i]);
        // The first local address wins; listeners on other transports stay open but are not
        // printed.
        if (id != nullptr && strncmp(id, "local/", 6) == 0 && address.empty())
            address = id;
        free(id);
    }
    if (address.empty()) {
        fprintf(stderr, "no local listener\n");
        return 1;
    }
    Say(("address " + address).c_str());

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGTERM);
    // signalfd delivers only blocked signals; unblocked, SIGUSR1 and SIGTERM would end the process
    // by default.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    for (;;) {
        // Built anew each round as connections come and go: the signals at 0, then the listeners,
        // then the connections, which with 2 listeners begin at 3.
        std::vector<pollfd> watched;
        watched.push_back({ signalFd, POLLIN, 0 });
        for (int i = 0; i < count; i++)
            watched.push_back({ IceGetListenConnectionNumber(listeners[i]), POLLIN, 0 });
        for (IceConn connection : sConnections)
            watched.push_back({ IceConnectionNumber(connection), POLLIN, 0 });
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        if (watched[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (read(signalFd, &info, sizeof(info)) == sizeof(info)) {
                if (info.ssi_signo == SIGTERM) {
                    IceFreeListenObjs(count, listeners);
                    return 0;
                }
                // The last argument is the fast flag: False leaves the clients time to ask their
                // user.
                for (const Client& client : sClients)
                    SmsSaveYourself(client.connection, SmSaveBoth, True, SmInteractStyleAny, False);
            }
        }
        for (int i = 0; i < count; i++) {
            if (watched[1 + i].revents & POLLIN) {
                IceAcceptStatus status;
                // The handshake is not over when this returns; IceProcessMessages completes it and
                // brings about the call of NewClient.
                IceConn connection = IceAcceptConnection(listeners[i], &status);
                if (connection != nullptr)
                    sConnections.push_back(connection);
            }
        }
        const std::vector<IceConn> connections = sConnections;
        for (size_t i = 0; i < connections.size(); i++) {
            if (!(watched[1 + count + i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            // Runs the callbacks above for what has arrived. An I/O error means the client
            // vanished without closing; a close it did announce has gone through CloseConnection
            // and gives another status, so it is not closed a second time here.
            if (IceProcessMessages(connections[i], nullptr, nullptr) == IceProcessMessagesIOError) {
                IceSetShutdownNegotiation(connections[i], False);
                IceCloseConnection(connections[i]);
                for (auto each = sConnections.begin(); each != sConnections.end(); ++each) {
                    if (*each == connections[i]) {
                        sConnections.erase(each);
                        break;
                    }
                }
            }
        }
    }
}
