#pragma once

#include "tests/support/TempFolder.h"
#include "tests/support/TestProcess.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// Debian's Radicale for one test: on 127.0.0.1 and a free port, with htpasswd authentication (apr1
// hashes made by apache2-utils' htpasswd) and a storage folder of its own, both in a fresh folder.
//
// - Start waits until the server answers HTTP; Stop ends it (SIGTERM, then SIGKILL), Kill ends it at
//   once, Pause and Resume freeze and thaw it (SIGSTOP, SIGCONT). Start again serves the same port,
//   users and storage. Nothing outlives the object.
// - Peer runs the second, independent client (python3-caldav, tests/support/caldav_peer.py) against
//   it as User(); see that script for its commands.
// - Cases skip, saying Problem(), when Available() is false.
class RadicaleServer {
public:
    struct User {
        std::string name;
        std::string password;
    };

    explicit RadicaleServer(std::vector<User> users = { { "alice", "correct horse" } });
    ~RadicaleServer();
    RadicaleServer(const RadicaleServer&) = delete;
    RadicaleServer& operator=(const RadicaleServer&) = delete;

    // Whether radicale, htpasswd and python3-caldav are installed; Problem() says what is missing.
    static bool Available(std::string* problem);

    bool Start();
    void Stop();
    void Kill();
    void Pause();
    void Resume();
    bool Running();

    const std::string& Problem() const { return fProblem; }
    int Port() const { return fPort; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string Url(const std::string& path = "/") const;
    // The first user's collection of that name: "http://127.0.0.1:PORT/alice/NAME/".
    std::string CollectionUrl(const std::string& name) const;
    const User& FirstUser() const { return fUsers.front(); }
    const std::string& StorageFolder() const { return fStorage; }
    // Writes a sync settings file (mode 0600) with this server's root as the url, the first user and a
    // password command that prints the user's password, the entries folder it syncs, then the lines of
    // extra; false when not written.
    bool WriteSyncSettings(const std::string& path, const std::string& folder, const std::string& extra = "") const;
    // Radicale's own log (warnings and errors), for failure messages.
    std::string Log() const;

    // Writes a calendar collection of the first user straight into the storage folder, as Radicale
    // keeps it (a folder with .Radicale.props, an .ics file per item): thousands of items in a moment,
    // where uploading them takes Radicale half a minute. items maps file names ("a.ics") to one
    // VCALENDAR each; components is "VTODO", "VEVENT" or "VTODO,VEVENT". Call it while the server is
    // stopped (it reads the folder afresh when it starts); false with Problem() when a write failed.
    bool SeedCollection(const std::string& name, const std::string& components,
        const std::vector<std::pair<std::string, std::string>>& items);

    // caldav_peer.py with the server, the first user and these arguments; its outcome.
    TestProcess::Outcome Peer(const std::vector<std::string>& arguments) const;
    // The same, its standard output; a failure of the running case, with its errors and Radicale's log,
    // when it fails.
    std::string PeerOutput(const std::vector<std::string>& arguments) const;
    // Saves the calendar object text in the collection through the peer; its href.
    std::string PeerPut(const std::string& collection, const std::string& data) const;

private:
    bool WaitUntilAnswering(int port);

    std::vector<User> fUsers;
    TempFolder fFolder;
    std::string fStorage;
    std::string fConfig;
    std::string fProblem;
    bool fConfigured = false;
    int fPort = 0;
    std::unique_ptr<TestProcess> fProcess;
};
