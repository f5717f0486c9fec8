// A desktop notification server for tests: owns org.freedesktop.Notifications on the session bus and
// prints each call on standard output, one line of tab-separated fields (tabs, newlines and backslashes
// in them written as \t, \n and \\):
//     ready
//     notify ID APP_NAME SUMMARY BODY ACTIONS(key,label,...) DESKTOP_ENTRY TIMEOUT RECEIVED_MS(realtime)
//     close ID
//     invoked ID ACTION
// org.wendlow.TestNotifications.InvokeAction(u id, s action) on the same object makes it emit
// ActionInvoked as a server does when the user clicks. --no-actions and --no-markup leave those
// capabilities out.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// This flag and the next are set from the arguments before the bus is opened, and GetCapabilities
// reads them.
bool gActions = true;
bool gMarkup = true;
// Starts at 1, because 0 in a Notify call means that nothing is replaced.
uint32_t gNextId = 1;

// Escapes the characters that would break the line format, so a text with a tab or newline remains
// one field on one line. The backslash is doubled so that the reader can tell an escape from a
// backslash in the text. A null text gives an empty field.
std::string Field(const char* text)
{
    std::string field;
    for (const char* c = text; c != nullptr && *c != '\0'; c++) {
        if (*c == '\t')
            field += "\\t";
        else if (*c == '\n')
            field += "\\n";
        else if (*c == '\\')
            field += "\\\\";
        else
            field += *c;
    }
    return field;
}

// Output to a pipe is buffered in blocks, so without the flush a test would wait for a line that
// is still in this process.
void Say(const std::string& line)
{
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// The reply is put together by hand because the number of names depends on the flags: from "body"
// alone to all three.
int GetCapabilities(sd_bus_message* call, void*, sd_bus_error*)
{
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    std::vector<const char*> names = { "body" };
    if (gActions)
        names.push_back("actions");
    if (gMarkup)
        names.push_back("body-markup");
    sd_bus_message_open_container(reply, 'a', "s");
    for (const char* name : names)
        sd_bus_message_append(reply, "s", name);
    sd_bus_message_close_container(reply);
    // Without a bus given, the reply goes out on the one it belongs to. The bus holds its own
    // reference for as long as it needs the message, so ours is dropped next.
    int result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return result;
}

// The texts are name, vendor, version and the version of the notification specification, in that
// order.
int GetServerInformation(sd_bus_message* call, void*, sd_bus_error*)
{
    return sd_bus_reply_method_return(call, "ssss", "fake", "wendlow-tests", "1", "1.2");
}

// The arguments are read in the order of the signature susssasa{sv}i, as each read moves on
// through the message. Leaving one out or swapping two would make the later reads fail.
int Notify(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* app = nullptr;
    uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    // These texts point into the message and live as long as it does, so they aren't freed, unlike
    // the list below.
    int result = sd_bus_message_read(call, "susss", &app, &replaces, &icon, &summary, &body);
    if (result < 0)
        return result;
    std::string actions;
    char** list = nullptr;
    result = sd_bus_message_read_strv(call, &list);
    if (result < 0)
        return result;
    // The list and each of its strings were allocated for the caller, so each is freed once it is
    // copied, and the array after the loop. The items default and Open become "default,Open".
    for (char** item = list; item != nullptr && *item != nullptr; item++) {
        if (!actions.empty())
            actions += ",";
        actions += Field(*item);
        free(*item);
    }
    free(list);
    std::string desktopEntry;
    result = sd_bus_message_enter_container(call, 'a', "{sv}");
    if (result < 0)
        return result;
    // Entering gives 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(call, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(call, "s", &key);
        if (key != nullptr && strcmp(key, "desktop-entry") == 0) {
            const char* value = nullptr;
            if (sd_bus_message_read(call, "v", "s", &value) >= 0 && value != nullptr)
                desktopEntry = value;
        } else {
            // The value must be stepped over, since a container can't be left while part of it is
            // unread.
            sd_bus_message_skip(call, "v");
        }
        sd_bus_message_exit_container(call);
    }
    sd_bus_message_exit_container(call);
    int32_t timeout = 0;
    result = sd_bus_message_read(call, "i", &timeout);
    if (result < 0)
        return result;
    // A replacement keeps its id and leaves the counter alone: after ids 1 and 2, a call replacing
    // 1 gets 1 again, and the next new one gets 3.
    uint32_t id = replaces != 0 ? replaces : gNextId++;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    long long milliseconds = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // The kind and eight values make the nine fields NextNotification expects. The actions went
    // through Field one by one above and must not be escaped again.
    Say("notify\t" + std::to_string(id) + "\t" + Field(app) + "\t" + Field(summary) + "\t" + Field(body) + "\t"
        + actions + "\t" + Field(desktopEntry.c_str()) + "\t" + std::to_string(timeout) + "\t"
        + std::to_string(milliseconds));
    return sd_bus_reply_method_return(call, "u", id);
}

int CloseNotification(sd_bus_message* call, void*, sd_bus_error*)
{
    uint32_t id = 0;
    int result = sd_bus_message_read(call, "u", &id);
    if (result < 0)
        return result;
    Say("close\t" + std::to_string(id));
    // Reason 3 is the specification's code for a notification closed by a call to
    // CloseNotification.
    sd_bus_emit_signal(sd_bus_message_get_bus(call), kPath, kInterface, "NotificationClosed", "uu", id, 3u);
    return sd_bus_reply_method_return(call, "");
}

// The id isn't checked against those given out, so a test can name any. The signal is queued
// before the reply, so it is on its way by the time the caller has its answer.
int InvokeAction(sd_bus_message* call, void*, sd_bus_error*)
{
    uint32_t id = 0;
    const char* action = nullptr;
    int result = sd_bus_message_read(call, "us", &id, &action);
    if (result < 0)
        return result;
    Say("invoked\t" + std::to_string(id) + "\t" + Field(action));
    sd_bus_emit_signal(sd_bus_message_get_bus(call), kPath, kInterface, "ActionInvoked", "us", id, action);
    return sd_bus_reply_method_return(call, "");
}

// The signatures here must agree with what the handlers read and reply. sd-bus refers to the table
// for as long as it is registered, which its static lifetime allows.
const sd_bus_vtable kServer[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetCapabilities", "", "as", GetCapabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", GetServerInformation, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", Notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", CloseNotification, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kControl[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("InvokeAction", "us", "", InvokeAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--no-actions") == 0) {
            gActions = false;
        } else if (strcmp(argv[i], "--no-markup") == 0) {
            gMarkup = false;
        } else {
            fprintf(stderr, "usage: %s [--no-actions] [--no-markup]\n", argv[0]);
            return 2;
        }
    }
    sd_bus* bus = nullptr;
    int result = sd_bus_open_user(&bus);
    if (result < 0) {
        fprintf(stderr, "cannot connect to the session bus: %s\n", strerror(-result));
        return 1;
    }
    // Both interfaces are in place before the name is requested, so a client that sees the name
    // can call them at once.
    sd_bus_add_object_vtable(bus, nullptr, kPath, kInterface, kServer, nullptr);
    sd_bus_add_object_vtable(bus, nullptr, kPath, "org.wendlow.TestNotifications", kControl, nullptr);
    // Without flags the request doesn't queue, so it fails when another process owns the name
    // already.
    result = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
    if (result < 0) {
        fprintf(stderr, "cannot own org.freedesktop.Notifications: %s\n", strerror(-result));
        return 1;
    }
    // Printed once the name is owned; StartServer waits for this line.
    Say("ready");
    for (;;) {
        // A positive result means something was handled and more may be queued, so the loop waits
        // for the bus only after a 0. Waiting sooner could leave a received call lying.
        result = sd_bus_process(bus, nullptr);
        if (result < 0)
            break;
        if (result > 0)
            continue;
        // There is no time limit; the server runs until the connection fails or the process is
        // ended from outside.
        if (sd_bus_wait(bus, UINT64_MAX) < 0)
            break;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
