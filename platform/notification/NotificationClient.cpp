/*
 * Talks to the desktop's notification service over the session bus. Connect sets up two signal
 * matches and asks who owns the service's name; from then on SetOwner is the one place where the
 * known owner changes, whether the news comes from a signal, a lookup or an activation, and it
 * refreshes the capabilities and tells the listener. Requests to the service go to the owner's
 * unique name and signals count only from that peer, so fOwner ties both directions together.
 * Signals reach the listener when the owning thread runs Dispatch, paced by the three poll
 * methods. Method calls block that thread until an answer or the timeout.
 */
#include "NotificationClient.h"

#include <support/Utf8Text.h>

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that does not answer must not stall reminders for long.
constexpr uint64_t kCallTimeout = 5 * 1000 * 1000;

// Takes an errno with either sign: sd-bus returns it negative, while Notify passes a plain EBADMSG
// through Failed.
status_t StatusOf(int error)
{
    return status_from_errno(error < 0 ? -error : error);
}

// Microseconds on CLOCK_MONOTONIC, the clock and unit of sd_bus_get_timeout's deadlines, so the
// two can be subtracted: 12 s and 345678 ns give 12000345.
uint64_t MonotonicNow()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

} // namespace

// sd-bus's callbacks, which reach the client's private side.
struct NotificationCallbacks {
    // Static because sd-bus takes plain function pointers; self is the client that Connect passed
    // to sd_bus_add_match.
    static int OwnerChanged(sd_bus_message* message, void* self, sd_bus_error*);
    static int ServerSignal(sd_bus_message* message, void* self, sd_bus_error*);
};

NotificationListener::~NotificationListener() = default;

NotificationClient::NotificationClient(NotificationListener* listener)
    : fListener(listener)
{
}

NotificationClient::~NotificationClient()
{
    // Both matches hold a bare pointer to this object, so they are dropped before the bus is
    // flushed and closed. Unref accepts null, which covers a client that never connected.
    sd_bus_slot_unref(fSignalSlot);
    sd_bus_slot_unref(fOwnerSlot);
    if (fBus != nullptr)
        sd_bus_flush_close_unref(fBus);
}

// Records the text and returns the matching status, so that a caller can fail in one return
// statement.
status_t NotificationClient::Failed(const char* what, int error)
{
    fLastError = std::string(what) + ": " + strerror(error < 0 ? -error : error);
    return StatusOf(error);
}

status_t NotificationClient::Connect()
{
    if (fBus != nullptr)
        return B_OK;
    int result = sd_bus_open_user(&fBus);
    if (result < 0) {
        fBus = nullptr;
        return Failed("cannot connect to the session bus", result);
    }
    sd_bus_set_method_call_timeout(fBus, kCallTimeout);
    std::string ownerRule = std::string("type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                        "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='")
        + kName + "'";
    // The name is watched before LookUpOwner asks for its owner: in the other order, a server that
    // came or went between the two steps would be missed.
    result = sd_bus_add_match(fBus, &fOwnerSlot, ownerRule.c_str(), NotificationCallbacks::OwnerChanged, this);
    if (result < 0)
        return Failed("cannot watch the notification service's name", result);
    // No sender in the rule: a well-known name there could not be checked on our side. Each signal's
    // sender is compared with the name's owner instead.
    std::string serverRule = std::string("type='signal',path='") + kPath + "',interface='" + kInterface + "'";
    result = sd_bus_add_match(fBus, &fSignalSlot, serverRule.c_str(), NotificationCallbacks::ServerSignal, this);
    if (result < 0)
        return Failed("cannot watch the notification service", result);

    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Failure here does not fail Connect: fActivatable stays false, and only a server that is
    // already running will be used.
    if (sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListActivatableNames", &error, &reply, "")
        >= 0) {
        char** names = nullptr;
        if (sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
            for (char** name = names; *name != nullptr; name++) {
                if (strcmp(*name, kName) == 0)
                    fActivatable = true;
                // sd_bus_message_read_strv hands over the array and its strings, so each string is
                // freed here and the array after the loop.
                free(*name);
            }
            free(names);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // When a server already runs, this calls the listener before Connect returns. When none does,
    // the empty result equals the initial fOwner and the listener hears nothing.
    LookUpOwner();
    return B_OK;
}

void NotificationClient::LookUpOwner()
{
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const char* owner = nullptr;
    std::string found;
    if (sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", &error, &reply, "s", kName)
            >= 0
        && sd_bus_message_read(reply, "s", &owner) >= 0 && owner != nullptr)
        found = owner;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    SetOwner(found);
}

void NotificationClient::SetOwner(const std::string& owner)
{
    // The same owner can be reported twice, by StartServer's lookup and then by the queued
    // NameOwnerChanged signal; the second report stops here, so the listener is told once.
    if (owner == fOwner)
        return;
    // The order matters: LookUpCapabilities addresses fOwner, and the listener comes last so that
    // it can already ask Supports about the new server. If GetCapabilities fails, the list stays
    // empty and Notify sends no actions.
    fOwner = owner;
    fCapabilities.clear();
    // A server that came or went: the bus may be able to start one again.
    fActivationFailed = false;
    if (!fOwner.empty())
        LookUpCapabilities();
    if (fListener != nullptr)
        fListener->NotificationServerChanged(!fOwner.empty());
}

void NotificationClient::LookUpCapabilities()
{
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Asked of the peer itself, so that the answer is the one whose signals are taken.
    if (sd_bus_call_method(fBus, fOwner.c_str(), kPath, kInterface, "GetCapabilities", &error, &reply, "") >= 0) {
        char** names = nullptr;
        if (sd_bus_message_read_strv(reply, &names) >= 0 && names != nullptr) {
            for (char** name = names; *name != nullptr; name++) {
                fCapabilities.emplace_back(*name);
                free(*name);
            }
            free(names);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

bool NotificationClient::Supports(const char* capability) const
{
    return std::find(fCapabilities.begin(), fCapabilities.end(), capability) != fCapabilities.end();
}

int NotificationCallbacks::OwnerChanged(sd_bus_message* message, void* self, sd_bus_error*)
{
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || name == nullptr
        || strcmp(name, kName) != 0)
        return 0;
    // An empty new owner is how the bus says that the name was given up.
    static_cast<NotificationClient*>(self)->SetOwner(newOwner != nullptr ? newOwner : "");
    return 0;
}

int NotificationCallbacks::ServerSignal(sd_bus_message* message, void* self, sd_bus_error*)
{
    NotificationClient* client = static_cast<NotificationClient*>(self);
    const char* sender = sd_bus_message_get_sender(message);
    // The match admits signals from other peers, so this comparison with the unique name decides
    // whose are passed on. With no known owner nothing is.
    if (client->fOwner.empty() || sender == nullptr || client->fOwner != sender || client->fListener == nullptr)
        return 0;
    if (sd_bus_message_is_signal(message, kInterface, "ActionInvoked")) {
        uint32_t id = 0;
        const char* action = nullptr;
        if (sd_bus_message_read(message, "us", &id, &action) >= 0 && action != nullptr)
            client->fListener->NotificationActionInvoked(id, BString(action));
    } else if (sd_bus_message_is_signal(message, kInterface, "NotificationClosed")) {
        uint32_t id = 0;
        uint32_t reason = 0;
        if (sd_bus_message_read(message, "uu", &id, &reason) >= 0)
            client->fListener->NotificationClosed(id, reason);
    }
    return 0;
}

int NotificationClient::FileDescriptor() const
{
    // poll(2) skips a negative descriptor, so -1 does no harm in a poll set.
    return fBus != nullptr ? sd_bus_get_fd(fBus) : -1;
}

short NotificationClient::PollEvents() const
{
    if (fBus == nullptr)
        return 0;
    int events = sd_bus_get_events(fBus);
    return events > 0 ? static_cast<short>(events) : 0;
}

int NotificationClient::PollTimeout() const
{
    uint64_t until = 0;
    // UINT64_MAX is sd-bus's way of saying that it has no deadline.
    if (fBus == nullptr || sd_bus_get_timeout(fBus, &until) < 0 || until == UINT64_MAX)
        return -1;
    uint64_t now = MonotonicNow();
    if (until <= now)
        return 0;
    // Rounded up, so that poll does not wake before the deadline: 1500 microseconds left give
    // (1500 + 999) / 1000 = 2 ms, where rounding down would give 1. Waits above 1000000000 ms
    // become -1, which keeps the cast to int in range.
    uint64_t milliseconds = (until - now + 999) / 1000;
    return milliseconds > 1000 * 1000 * 1000 ? -1 : static_cast<int>(milliseconds);
}

status_t NotificationClient::Dispatch()
{
    if (fBus == nullptr)
        return B_NO_INIT;
    // One sd_bus_process call handles at most one step. Messages already read into sd-bus's queue
    // no longer make the descriptor readable, so the loop runs until 0 says that nothing is left.
    for (;;) {
        int result = sd_bus_process(fBus, nullptr);
        if (result < 0)
            return Failed("the session bus went away", result);
        if (result == 0)
            return B_OK;
    }
}

status_t NotificationClient::Notify(const NotificationRequest& request, uint32* id)
{
    if (fBus == nullptr)
        return B_NO_INIT;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // This may start a server and call the listener. Past this point fOwner is not empty, as the
    // call's destination needs.
    if (!StartServer()) {
        fLastError = "no notification service on the session bus";
        return B_NAME_NOT_FOUND;
    }

    sd_bus_message* call = nullptr;
    int result = sd_bus_message_new_method_call(fBus, &call, fOwner.c_str(), kPath, kInterface, "Notify");
    // D-Bus strings must be UTF-8, and sd-bus refuses to append one that is not, which would fail
    // the whole notification.
    auto text = [](const BString& value) { return ValidUtf8(value.Std()); };
    std::string appName = text(request.appName);
    std::string appIcon = text(request.appIcon);
    std::string summary = text(request.summary);
    std::string body = text(request.body);
    if (result >= 0)
        result
            = sd_bus_message_append(call, "susss", appName.c_str(), 0u, appIcon.c_str(), summary.c_str(), body.c_str());
    // The array is opened and closed even when no actions go into it, because the method's
    // signature requires it.
    if (result >= 0)
        result = sd_bus_message_open_container(call, 'a', "s");
    if (result >= 0 && Supports("actions")) {
        for (const auto& [key, label] : request.actions) {
            if (result >= 0)
                result = sd_bus_message_append(call, "ss", text(key).c_str(), text(label).c_str());
        }
    }
    if (result >= 0)
        result = sd_bus_message_close_container(call);
    if (result >= 0)
        result = sd_bus_message_open_container(call, 'a', "{sv}");
    if (result >= 0 && !request.desktopEntry.IsEmpty()) {
        std::string entry = text(request.desktopEntry);
        result = sd_bus_message_append(call, "{sv}", "desktop-entry", "s", entry.c_str());
    }
    // The specification types urgency as a byte, hence "y"; 1 is normal.
    if (result >= 0)
        result = sd_bus_message_append(call, "{sv}", "urgency", "y", static_cast<uint8_t>(1));
    if (result >= 0)
        result = sd_bus_message_close_container(call);
    if (result >= 0)
        result = sd_bus_message_append(call, "i", static_cast<int32_t>(request.expireTimeout));
    if (result < 0) {
        sd_bus_message_unref(call);
        return Failed("cannot build the notification", result);
    }
    sd_bus_message* reply = nullptr;
    // A timeout of 0 means the bus's default, which Connect set to kCallTimeout.
    result = sd_bus_call(fBus, call, 0, &error, &reply);
    sd_bus_message_unref(call);
    status_t status = B_OK;
    if (result < 0) {
        fLastError = std::string("the notification service refused: ")
            + (error.message != nullptr ? error.message : strerror(-result));
        status = StatusOf(result);
    } else {
        uint32_t shown = 0;
        if (sd_bus_message_read(reply, "u", &shown) < 0)
            status = Failed("the notification service's answer was not understood", EBADMSG);
        else if (id != nullptr)
            *id = shown;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return status;
}

bool NotificationClient::StartServer()
{
    if (fBus == nullptr)
        return false;
    if (fOwner.empty() && fActivatable && !fActivationFailed) {
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The result is not looked at: whether the name has an owner afterwards decides. If it has
        // none, SetOwner sees no change and returns early, so fActivationFailed, set below, holds
        // until an owner appears.
        sd_bus_call_method(fBus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "StartServiceByName", &error, &reply, "su", kName, 0u);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        LookUpOwner();
        // Installed but unable to start (a server that needs a display, say): not again until one comes.
        if (fOwner.empty())
            fActivationFailed = true;
    }
    return !fOwner.empty();
}

status_t NotificationClient::Close(uint32 id)
{
    // Does not start a server: ids belong to the one that issued them, so a new one would have
    // nothing to close.
    if (fBus == nullptr || fOwner.empty())
        return B_NO_INIT;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int result = sd_bus_call_method(
        fBus, fOwner.c_str(), kPath, kInterface, "CloseNotification", &error, nullptr, "u", static_cast<uint32_t>(id));
    sd_bus_error_free(&error);
    return result < 0 ? StatusOf(result) : B_OK;
}

BString NotificationClient::EscapeMarkup(const BString& text)
{
    std::string escaped;
    // A single pass, so the '&' of an entity just written is not escaped again: "a<b&c" becomes
    // "a&lt;b&amp;c". Text that is already escaped would be escaped twice.
    for (char c : text.Std()) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return BString(escaped);
}

// For example, the bytes C3 00 A9 would turn into a valid "é" (C3 A9) if the NUL were removed
// first.
std::string NotificationClient::ValidUtf8(const std::string& text)
{
    // A NUL would end the string on the bus. It is taken out after the repair, so that it never joins
    // the bytes around it into a sequence they were not.
    std::string valid = Utf8Text::Repaired(text);
    valid.erase(std::remove(valid.begin(), valid.end(), '\0'), valid.end());
    return valid;
}
