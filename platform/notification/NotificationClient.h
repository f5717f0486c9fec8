#pragma once

#include <support/String.h>
#include <support/SupportDefs.h>

#include <string>
#include <utility>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

// What the desktop's notification server sends back. Called on the client's thread, from inside
// NotificationClient::Dispatch (and from Notify, when the server comes up while it waits).
class NotificationListener {
public:
    virtual ~NotificationListener();
    // The server came (present) or went. Ids of notifications shown by a server that went are void.
    virtual void NotificationServerChanged(bool present) = 0;
    // The user chose an action of a notification this client showed.
    virtual void NotificationActionInvoked(uint32 id, const BString& action) = 0;
    // A notification this client showed was closed (expired, dismissed, closed by a call).
    virtual void NotificationClosed(uint32 id, uint32 reason) = 0;
};

// One notification as the freedesktop.org notification specification has it. Texts are plain UTF-8;
// what is not valid UTF-8 is replaced before sending. The body is sent as it is given: a caller that
// puts outside text there escapes it (EscapeMarkup) when the server renders markup (Supports).
struct NotificationRequest {
    BString appName;
    BString appIcon;
    BString summary;
    BString body;
    // Pairs of action key and label, sent only when the server supports actions.
    std::vector<std::pair<BString, BString>> actions;
    // The "desktop-entry" hint, the application's desktop file without ".desktop"; empty for none.
    BString desktopEntry;
    // Milliseconds; -1 the server's default, 0 never.
    int32 expireTimeout = -1;
};

// A client of org.freedesktop.Notifications on the session bus (sd-bus underneath). One thread owns
// it: the one that polls FileDescriptor() and calls Dispatch. Signals are taken only from the peer
// that owns the server's name at the time, so that no other program on the bus can invoke an action.
class NotificationClient {
public:
    explicit NotificationClient(NotificationListener* listener);
    ~NotificationClient();
    NotificationClient(const NotificationClient&) = delete;
    NotificationClient& operator=(const NotificationClient&) = delete;

    // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else the user's runtime folder), watches
    // the server's name and learns whether a server runs or can be started. B_OK or why not.
    status_t Connect();
    // A text about the last failure, for a one-line message.
    const std::string& LastError() const { return fLastError; }

    // For poll(2): the bus's descriptor, the events to wait for, and how long at most (milliseconds, -1
    // for no limit) before Dispatch must be called again.
    int FileDescriptor() const;
    short PollEvents() const;
    int PollTimeout() const;
    // Handles what the bus delivered; the listener is called from here. B_OK, or the bus is gone.
    status_t Dispatch();

    // A server owns the name now, or the bus may start one on the next call (it has not failed to since
    // the last server left).
    bool ServerAvailable() const { return !fOwner.empty() || (fActivatable && !fActivationFailed); }
    bool ServerRunning() const { return !fOwner.empty(); }
    // Asks the bus to start a server when none runs and it knows one (once, until a server comes or
    // goes); whether one runs then.
    bool StartServer();
    // A capability the running server lists ("actions", "body-markup" ...).
    bool Supports(const char* capability) const;

    // Shows a notification; id receives the server's id. Starts an activatable server first.
    // B_NAME_NOT_FOUND when there is no server.
    status_t Notify(const NotificationRequest& request, uint32* id);
    status_t Close(uint32 id);

    // Text with '&', '<' and '>' written as entities, for a body the server renders as markup.
    static BString EscapeMarkup(const BString& text);
    // Text with every byte sequence that is not UTF-8 replaced by U+FFFD, and NULs dropped.
    static std::string ValidUtf8(const std::string& text);

private:
    friend struct NotificationCallbacks;
    void SetOwner(const std::string& owner);
    void LookUpOwner();
    void LookUpCapabilities();
    status_t Failed(const char* what, int error);

    NotificationListener* fListener;
    sd_bus* fBus = nullptr;
    sd_bus_slot* fOwnerSlot = nullptr;
    sd_bus_slot* fSignalSlot = nullptr;
    std::string fOwner; // the unique name of the server's peer, empty when none runs
    bool fActivatable = false;
    bool fActivationFailed = false;
    std::vector<std::string> fCapabilities;
    std::string fLastError;
};
